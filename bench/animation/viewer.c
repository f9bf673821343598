/* A bare WebKitGTK window showing one page: the bench's yardstick, and a
 * screenshot tool for checking the page by eye.
 *
 *   viewer [--size WxH] [--dark] [--reduced-motion] [--policy P]
 *          [--shot FILE.png [--delay MS]] [--root DIR [--batch FILE.json]] PAGE.html
 *
 * --policy picks the compositing policy: never, always or ondemand (default:
 * whatever the webview chooses). --shot saves the whole document as PNG after
 * the delay and exits; without it the window stays until killed.
 *
 * The program's own page: --root serves DIR on a scheme of its own, as the
 * program serves its embedded page (root-relative links work), and PAGE is a
 * path inside it; --batch answers the page's "ready" message the way the
 * program does, with the view operations in FILE (a JSON array). */
#include <cairo.h>
#include <gtk/gtk.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <webkit2/webkit2.h>

static const char *shot_path;
static const char *page_root;
static char *batch_script;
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

/* The page's files, read from --root on every request. */
static void on_page_request(WebKitURISchemeRequest *request, gpointer data) {
  (void)data;
  const char *path = webkit_uri_scheme_request_get_path(request);
  char *file = NULL;
  gchar *body = NULL;
  gsize length = 0;
  GError *error = NULL;
  if (path && !strstr(path, "..")) file = g_build_filename(page_root, path, NULL);
  if (!file || !g_file_get_contents(file, &body, &length, &error)) {
    GError *missing = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found: %s", path ? path : "");
    webkit_uri_scheme_request_finish_error(request, missing);
    g_error_free(missing);
    if (error) g_error_free(error);
    g_free(file);
    return;
  }
  static const char *types[][2] = {{".html", "text/html"}, {".js", "text/javascript"}, {".css", "text/css"},
                                   {".svg", "image/svg+xml"}, {".png", "image/png"}, {".woff2", "font/woff2"}};
  const char *mime = "application/octet-stream";
  for (size_t i = 0; i < G_N_ELEMENTS(types); i++)
    if (g_str_has_suffix(path, types[i][0])) mime = types[i][1];
  GInputStream *stream = g_memory_input_stream_new_from_data(body, (gssize)length, g_free);
  webkit_uri_scheme_request_finish(request, stream, (gint64)length, mime);
  g_object_unref(stream);
  g_free(file);
}

/* The page says it is ready: hand it its view, as the program would. */
static void on_page_message(WebKitUserContentManager *manager, WebKitJavascriptResult *message, gpointer view) {
  (void)manager;
  JSCValue *value = webkit_javascript_result_get_js_value(message);
  char *text = jsc_value_to_string(value);
  if (batch_script && text && strstr(text, "\"t\":\"ready\""))
    webkit_web_view_evaluate_javascript(WEBKIT_WEB_VIEW(view), batch_script, -1, NULL, NULL, NULL, NULL, NULL);
  g_free(text);
}

static void usage(void) {
  fprintf(stderr, "usage: viewer [--size WxH] [--dark] [--reduced-motion] [--policy never|always|ondemand] "
                  "[--shot FILE.png [--delay MS]] [--root DIR [--batch FILE.json]] PAGE.html\n");
  exit(2);
}

int main(int argc, char **argv) {
  int width = 900, height = 700, dark = 0, reduced = 0;
  const char *policy = NULL, *page = NULL, *batch = NULL;
  for (int i = 1; i < argc; i++) {
    const char *a = argv[i];
    const char *next = i + 1 < argc ? argv[i + 1] : NULL;
    if (!strcmp(a, "--size") && next && sscanf(next, "%dx%d", &width, &height) == 2) i++;
    else if (!strcmp(a, "--dark")) dark = 1;
    else if (!strcmp(a, "--reduced-motion")) reduced = 1;
    else if (!strcmp(a, "--policy") && next) policy = argv[++i];
    else if (!strcmp(a, "--shot") && next) shot_path = argv[++i];
    else if (!strcmp(a, "--delay") && next) shot_delay_ms = atoi(argv[++i]);
    else if (!strcmp(a, "--root") && next) page_root = argv[++i];
    else if (!strcmp(a, "--batch") && next) batch = argv[++i];
    else if (a[0] != '-' && !page) page = a;
    else usage();
  }
  if (!page || (batch && !page_root)) usage();
  if (batch) {
    gchar *ops = NULL;
    if (!g_file_get_contents(batch, &ops, NULL, NULL)) {
      fprintf(stderr, "viewer: cannot read %s\n", batch);
      return 1;
    }
    batch_script = g_strconcat("window.shelfMates.apply(", ops, ");", NULL);
    g_free(ops);
  }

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
  WebKitUserContentManager *content = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler(content, "shelfMates");
  WebKitWebView *view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "settings", settings,
                                                     "user-content-manager", content, NULL));
  g_signal_connect(content, "script-message-received::shelfMates", G_CALLBACK(on_page_message), view);
  if (page_root)
    webkit_web_context_register_uri_scheme(webkit_web_view_get_context(view), "bench-page", on_page_request, NULL, NULL);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load), NULL);
  g_signal_connect(view, "script-dialog", G_CALLBACK(on_console), NULL);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));

  if (page_root) {
    char *uri = g_strconcat("bench-page://page/", page, NULL);
    webkit_web_view_load_uri(view, uri);
    g_free(uri);
    gtk_widget_show_all(window);
    gtk_main();
    return exit_code;
  }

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
