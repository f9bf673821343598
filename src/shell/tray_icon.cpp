/*
 * Draws the tomato face as cairo paths in a 256 × 256 design space and encodes it as PNG bytes in
 * memory. render runs a drawing callback on a square ARGB32 surface and streams the PNG through
 * appendBytes into a vector. The tray icon scales the design by a quarter; the app icon fills a
 * cream backdrop, then centres the scaled face.
 */
#include "shell/tray_icon.h"

#include <cairo.h>

#include <cmath>
#include <stdexcept>

#include "engine/buddy_looks.h"

namespace sm::shell {
namespace {

struct Rgb {
  double r, g, b;
};
constexpr Rgb hex(unsigned v) {
  // Splits 0xRRGGBB into channels in 0..1; for example, 0xff8000 gives 1, 128/255 and 0.
  return {((v >> 16) & 0xff) / 255.0, ((v >> 8) & 0xff) / 255.0, (v & 0xff) / 255.0};
}
constexpr Rgb kTomato = hex(buddyLook("stretch").rgb);  // Tilly's face
constexpr Rgb kLeaf = hex(0x2fa35a);
constexpr Rgb kInk = hex(0x2a1414);
constexpr Rgb kCream = hex(0xfff4e6);

void setColour(cairo_t* cr, Rgb c) { cairo_set_source_rgb(cr, c.r, c.g, c.b); }

void ellipse(cairo_t* cr, double cx, double cy, double rx, double ry) {
  // The path is fixed in device space as it is built, so restoring the matrix keeps the unit
  // circle stretched to rx by ry while later drawing is not scaled.
  cairo_save(cr);
  cairo_translate(cr, cx, cy);
  cairo_scale(cr, rx, ry);
  cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
  cairo_restore(cr);
}

void polygon(cairo_t* cr, std::initializer_list<std::pair<double, double>> points) {
  bool first = true;
  for (auto [x, y] : points) {
    if (first)
      cairo_move_to(cr, x, y);
    else
      cairo_line_to(cr, x, y);
    first = false;
  }
  cairo_close_path(cr);
}

// The coloured face in the coordinates of a 256 × 256 design.
void drawColourFace(cairo_t* cr) {
  setColour(cr, kTomato);
  ellipse(cr, 128, 146, 100, 90);
  cairo_fill(cr);
  setColour(cr, kLeaf);
  polygon(cr, {{128, 70}, {90, 36}, {120, 50}, {128, 10}, {138, 50}, {168, 34}, {142, 68}});
  cairo_fill(cr);
  setColour(cr, kInk);
  cairo_arc(cr, 96, 140, 13, 0, 2 * M_PI);
  cairo_fill(cr);
  cairo_arc(cr, 160, 140, 13, 0, 2 * M_PI);
  cairo_fill(cr);
  cairo_new_sub_path(cr);
  // The arc from 0.3 to π − 0.3 radians runs below its centre, since y grows downward, and is
  // stroked with round ends.
  cairo_arc(cr, 128, 162, 20, 0.3, M_PI - 0.3);
  cairo_set_line_width(cr, 10);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_stroke(cr);
}

cairo_status_t appendBytes(void* closure, const unsigned char* data, unsigned int length) {
  auto* out = static_cast<Png*>(closure);
  out->insert(out->end(), data, data + length);
  return CAIRO_STATUS_SUCCESS;
}

template <class Draw>
Png render(int size, Draw draw) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
  cairo_t* cr = cairo_create(surface);
  draw(cr);
  cairo_destroy(cr);
  Png png;
  const cairo_status_t status = cairo_surface_write_to_png_stream(surface, appendBytes, &png);
  cairo_surface_destroy(surface);
  if (status != CAIRO_STATUS_SUCCESS) throw std::runtime_error("cannot encode the icon as PNG");
  return png;
}

void roundedSquare(cairo_t* cr, double size, double radius) {
  cairo_new_sub_path(cr);
  // Four quarter arcs, clockwise from the top-right corner; cairo joins each to the last with a
  // straight edge.
  cairo_arc(cr, size - radius, radius, radius, -M_PI / 2, 0);
  cairo_arc(cr, size - radius, size - radius, radius, 0, M_PI / 2);
  cairo_arc(cr, radius, size - radius, radius, M_PI / 2, M_PI);
  cairo_arc(cr, radius, radius, radius, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
}

}  // namespace

Png colourTrayIconPng() {
  return render(64, [](cairo_t* cr) {
    cairo_scale(cr, 0.25, 0.25);
    drawColourFace(cr);
  });
}

Png appIconPng(int size, IconBackdrop backdrop) {
  return render(size, [size, backdrop](cairo_t* cr) {
    setColour(cr, kCream);
    if (backdrop == IconBackdrop::RoundedSquare)
      roundedSquare(cr, size, size * 0.22);
    else
      cairo_rectangle(cr, 0, 0, size, size);
    cairo_fill(cr);
    // The face's box in design units is x 28..228, y 10..236; the maskable
    // form keeps it inside the central circle that every mask shows.
    const double k = (backdrop == IconBackdrop::FullBleed ? 0.66 : 0.8) * size / 256.0;
    cairo_translate(cr, size / 2.0, size / 2.0);
    cairo_scale(cr, k, k);
    // Moves design point (128, 123) onto the icon centre: 128 is the box's x midpoint, and 123 is
    // the midpoint of y 10..236.
    cairo_translate(cr, -128, -123);
    drawColourFace(cr);
  });
}

}  // namespace sm::shell
