/*
 * Goes from a frame to its GdkWindow and on to the X display and window id behind it, so that
 * tests see and paint what the server holds. Xlib queues drawing requests, which is why the
 * functions that show or paint end in a round trip, while reading a pixel is a round trip by
 * itself. The draw hook stays within GTK and uses its signal.
 */
#include "x_window.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <utility>

namespace corvel::shell_test {
namespace {

GdkWindow* gdk_window_of(wxTopLevelWindow& frame) {
  return gtk_widget_get_window(frame.GetHandle());
}

}  // namespace

void show_and_sync(wxTopLevelWindow& frame) {
  frame.Show();
  XSync(GDK_WINDOW_XDISPLAY(gdk_window_of(frame)), False);
}

std::uint32_t x_pixel(wxTopLevelWindow& frame, int x, int y) {
  GdkWindow* window = gdk_window_of(frame);
  XImage* image = XGetImage(GDK_WINDOW_XDISPLAY(window), GDK_WINDOW_XID(window), x, y, 1, 1,
                            AllPlanes, ZPixmap);
  if (!image) return 0xFFFFFFFF;  // not a colour: no such pixel
  // Keeps the low 24 bits, so that a real pixel can never equal the 0xFFFFFFFF returned above.
  const auto pixel = static_cast<std::uint32_t>(XGetPixel(image, 0, 0) & 0xFFFFFF);
  XDestroyImage(image);
  return pixel;
}

void blacken_then_clear(wxTopLevelWindow& frame, int size) {
  GdkWindow* window = gdk_window_of(frame);
  Display* display = GDK_WINDOW_XDISPLAY(window);
  const Window id = GDK_WINDOW_XID(window);
  XGCValues values{};
  values.foreground = BlackPixel(display, DefaultScreen(display));
  GC gc = XCreateGC(display, id, GCForeground, &values);
  XFillRectangle(display, id, gc, 0, 0, size, size);
  XFreeGC(display, gc);
  // False asks for no Expose events, so the clear itself gives the toolkit no reason to redraw.
  XClearArea(display, id, 0, 0, size, size, False);
  XSync(display, False);
}

void on_web_view_draw(wxWebView& view, std::function<void()> drawn) {
  // On the heap because the signal outlives this call; GTK runs the destroy notifier below when
  // the handler goes.
  auto* callback = new std::function<void()>(std::move(drawn));
  g_signal_connect_data(
      static_cast<GtkWidget*>(view.GetNativeBackend()), "draw",
      G_CALLBACK(+[](GtkWidget*, cairo_t*, gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        // FALSE lets the signal go on to the view's own drawing.
        return FALSE;
      }),
      callback, [](gpointer data, GClosure*) { delete static_cast<std::function<void()>*>(data); },
      GConnectFlags{});
}

}  // namespace corvel::shell_test
