// The floor of the window host's benchmark: a bare GTK window with a WebKit
// view that loads a blank page and shows itself when it has loaded, as the
// host shows its window at the board's first frame.
//   bare_webkit_window [URL]
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace {

void onLoad(WebKitWebView*, WebKitLoadEvent event, gpointer window) {
  if (event == WEBKIT_LOAD_FINISHED) gtk_widget_show(GTK_WIDGET(window));
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Bare WebKit window");
  gtk_window_set_default_size(GTK_WINDOW(window), 420, 768);
  GtkWidget* view = webkit_web_view_new();
  gtk_container_add(GTK_CONTAINER(window), view);
  gtk_widget_show(view);
  g_signal_connect(view, "load-changed", G_CALLBACK(onLoad), window);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argc > 1 ? argv[1] : "about:blank");
  gtk_main();
  return 0;
}
