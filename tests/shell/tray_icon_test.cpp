// The tray icon and app icons as PNG: size, and the face's colours where the
// drawing puts them.

#include "shell/tray_icon.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace sm::shell {
namespace {

// Decodes PNG bytes into a cairo image surface through a stream reader and exposes its size and
// raw pixels.
struct Decoded {
  cairo_surface_t* surface;
  explicit Decoded(const Png& png) {
    struct Reader {
      const Png* png;
      std::size_t at = 0;
    } reader{&png};
    surface = cairo_image_surface_create_from_png_stream(
        [](void* closure, unsigned char* data, unsigned int length) {
          auto* r = static_cast<Reader*>(closure);
          // A read past the end of the bytes reports an error instead of copying beyond the
          // buffer, so a truncated PNG leaves the surface in an error state that ok() reports.
          if (r->at + length > r->png->size()) return CAIRO_STATUS_READ_ERROR;
          std::memcpy(data, r->png->data() + r->at, length);
          r->at += length;
          return CAIRO_STATUS_SUCCESS;
        },
        &reader);
  }
  ~Decoded() { cairo_surface_destroy(surface); }
  bool ok() const { return cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS; }
  int width() const { return cairo_image_surface_get_width(surface); }
  int height() const { return cairo_image_surface_get_height(surface); }
  // 0xAARRGGBB, premultiplied (exact for opaque pixels).
  std::uint32_t at(int x, int y) const {
    // Flushing makes pending drawing visible before the pixel memory is read directly.
    cairo_surface_flush(surface);
    // Rows are stride bytes apart, which can exceed width times four, so the row start uses the
    // stride.
    const auto* row =
        cairo_image_surface_get_data(surface) + y * cairo_image_surface_get_stride(surface);
    return reinterpret_cast<const std::uint32_t*>(row)[x];
  }
};

TEST(TrayIcon, ColourIconIs64PixelsFromTheScaledDesign) {
  const Decoded icon(colourTrayIconPng());
  ASSERT_TRUE(icon.ok());
  EXPECT_EQ(icon.width(), 64);
  EXPECT_EQ(icon.height(), 64);
  // Design point / 4: body (128,190), eye (96,140), leaf (128,30), corner.
  EXPECT_EQ(icon.at(32, 47), 0xffef4b3cu);
  EXPECT_EQ(icon.at(24, 35), 0xff2a1414u);
  EXPECT_EQ(icon.at(32, 7), 0xff2fa35au);
  // Alpha 0 in the top-left corner means the icon leaves that corner transparent.
  EXPECT_EQ(icon.at(1, 1) >> 24, 0u);
}

TEST(AppIcon, EachSizeIsSquareWithAnOpaqueCentre) {
  // Each backdrop is checked at three sizes, and the centre pixel's alpha must be 0xff, fully
  // opaque.
  for (const auto backdrop : {IconBackdrop::RoundedSquare, IconBackdrop::FullBleed}) {
    for (const int size : {180, 192, 512}) {
      const Decoded icon(appIconPng(size, backdrop));
      ASSERT_TRUE(icon.ok());
      EXPECT_EQ(icon.width(), size);
      EXPECT_EQ(icon.height(), size);
      EXPECT_EQ(icon.at(size / 2, size / 2) >> 24, 0xffu);
      // Only the maskable form reaches into its corners.
      EXPECT_EQ(icon.at(0, 0) >> 24, backdrop == IconBackdrop::FullBleed ? 0xffu : 0u);
    }
  }
}

}  // namespace
}  // namespace sm::shell
