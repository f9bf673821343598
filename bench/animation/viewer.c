/* A bare WebKitGTK window showing one page: the bench's yardstick, and a
 * screenshot tool for checking the page by eye.
 *
 *   viewer [--size WxH] [--dark] [--reduced-motion] [--policy P]
 *          [--shot FILE.png [--delay MS]] PAGE.html
 *
 * --policy picks the compositing policy: never, always or ondemand (default:
 * whatever the webview chooses). --shot saves the whole document as PNG after
 * the delay and exits; without it the window stays until killed. */
#include <cairo.h>
#include <gtk/gtk.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <webkit2/webkit2.h>

static const char *shot_path;
static int shot_delay_ms = 1500;
static int exit_code;

static void on_snapshot(GObject *source, GAsyncResult *result, gpointer data) {
  (void)data;
  GError *error = NULL;
  cairo_surface_t *surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &error);
  if (!surface) {
    fprintf(stderr, "viewer: snapshot failed: %s\n", error ? error->message : "?");
    exit_code = 1;
  } else {
    if (cairo_surface_write_to_png(surface, shot_path) != CAIRO_STATUS_SUCCESS) {
      fprintf(stderr, "viewer: cannot write %s\n", shot_path);
      exit_code = 1;
    }
    cairo_surface_destroy(surface);
  }
  gtk_main_quit();
}

static gboolean take_shot(gpointer view) {
  webkit_web_view_get_snapshot(WEBKIT_WEB_VIEW(view), WEBKIT_SNAPSHOT_REGION_FULL_DOCUMENT,
                               WEBKIT_SNAPSHOT_OPTIONS_NONE, NULL, on_snapshot, NULL);
  return G_SOURCE_REMOVE;
}

static void on_load(WebKitWebView *view, WebKitLoadEvent event, gpointer data) {
  (void)data;
  if (event == WEBKIT_LOAD_FINISHED && shot_path) g_timeout_add(shot_delay_ms, take_shot, view);
}

static gboolean on_console(WebKitWebView *view, WebKitScriptDialog *dialog, gpointer data) {
  (void)view;
  (void)data;
  fprintf(stderr, "page: %s\n", webkit_script_dialog_get_message(dialog));
  return TRUE;
}

static void usage(void) {
  fprintf(stderr, "usage: viewer [--size WxH] [--dark] [--reduced-motion] [--policy never|always|ondemand] "
                  "[--shot FILE.png [--delay MS]] PAGE.html\n");
  exit(2);
}

int main(int argc, char **argv) {
  int width = 900, height = 700, dark = 0, reduced = 0;
  const char *policy = NULL, *page = NULL;
  for (int i = 1; i < argc; i++) {
    const char *a = argv[i];
    const char *next = i + 1 < argc ? argv[i + 1] : NULL;
    if (!strcmp(a, "--size") && next && sscanf(next, "%dx%d", &width, &height) == 2) i++;
    else if (!strcmp(a, "--dark")) dark = 1;
    else if (!strcmp(a, "--reduced-motion")) reduced = 1;
    else if (!strcmp(a, "--policy") && next) policy = argv[++i];
    else if (!strcmp(a, "--shot") && next) shot_path = argv[++i];
    else if (!strcmp(a, "--delay") && next) shot_delay_ms = atoi(argv[++i]);
    else if (a[0] != '-' && !page) page = a;
    else usage();
  }
  if (!page) usage();

  gtk_init(&argc, &argv);
  GtkSettings *gtk = gtk_settings_get_default();
  /* The webview takes the page's colour scheme and motion preference from these. */
  g_object_set(gtk, "gtk-application-prefer-dark-theme", dark, NULL);
  if (reduced) g_object_set(gtk, "gtk-enable-animations", FALSE, NULL);

  GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), width, height);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);

  WebKitSettings *settings = webkit_settings_new();
  if (policy) {
    WebKitHardwareAccelerationPolicy p = WEBKIT_HARDWARE_ACCELERATION_POLICY_ON_DEMAND;
    if (!strcmp(policy, "never")) p = WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER;
    else if (!strcmp(policy, "always")) p = WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS;
    else if (strcmp(policy, "ondemand")) usage();
    webkit_settings_set_hardware_acceleration_policy(settings, p);
  }
  WebKitWebView *view = WEBKIT_WEB_VIEW(webkit_web_view_new_with_settings(settings));
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load), NULL);
  g_signal_connect(view, "script-dialog", G_CALLBACK(on_console), NULL);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));

  /* A query after the file name ("page.html?scheme=dark") is passed to the page. */
  char *path = g_strdup(page);
  char *query = strchr(path, '?');
  if (query) *query++ = '\0';
  char *abs = g_canonicalize_filename(path, NULL);
  char *file_uri = g_filename_to_uri(abs, NULL, NULL);
  char *uri = query ? g_strconcat(file_uri, "?", query, NULL) : g_strdup(file_uri);
  webkit_web_view_load_uri(view, uri);
  g_free(uri);
  g_free(file_uri);
  g_free(abs);
  g_free(path);

  gtk_widget_show_all(window);
  gtk_main();
  return exit_code;
}
