// WebKitGTK draws a view only while its window is on screen, so a window
// shown for the first time shows its unpainted area (the root window's black
// or wallpaper on X11) for about 100 ms, until the web process has drawn the
// page. Here a picture of the loaded page, taken while the window is still
// hidden, becomes the X window's background, which the X server paints the
// moment it maps the window. The toolkit's own background comes back as soon
// as the view draws itself, so that later exposures show nothing stale.

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <cairo.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <bit>
#include <memory>
#include <utility>

#include "shell/wx/first_frame.h"

namespace corvel::shell::wx {
namespace {

// The X window of the view's top level, while it has one.
GdkWindow* toplevel_window(GtkWidget* view) {
  GtkWidget* top = gtk_widget_get_toplevel(view);
  if (!gtk_widget_is_toplevel(top)) return nullptr;
  GdkWindow* window = gtk_widget_get_window(top);
  return window && GDK_IS_X11_WINDOW(window) ? window : nullptr;
}

// Cairo's 32-bit words are the X server's pixels for a true-colour visual
// with the usual masks and 32 bits a pixel, which is what servers use.
bool pixels_fit(Display* display, Visual* visual, int depth) {
  if (depth != 24 && depth != 32) return false;
  if (visual->c_class != TrueColor || visual->red_mask != 0xff0000 ||
      visual->green_mask != 0xff00 || visual->blue_mask != 0xff)
    return false;
  int count = 0;
  XPixmapFormatValues* formats = XListPixmapFormats(display, &count);
  bool fit = false;
  for (int i = 0; i < count; ++i)
    if (formats[i].depth == depth) fit = formats[i].bits_per_pixel == 32;
  if (formats) XFree(formats);
  return fit;
}

// The picture as a pixmap of the window's depth, or None.
Pixmap pixmap_of(cairo_surface_t* picture, GdkWindow* window) {
  Display* display = GDK_WINDOW_XDISPLAY(window);
  GdkVisual* visual = gdk_window_get_visual(window);
  const int depth = gdk_visual_get_depth(visual);
  Visual* x_visual = GDK_VISUAL_XVISUAL(visual);
  if (!pixels_fit(display, x_visual, depth)) return None;
  cairo_surface_flush(picture);
  const int width = cairo_image_surface_get_width(picture);
  const int height = cairo_image_surface_get_height(picture);
  XImage* image = XCreateImage(display, x_visual, depth, ZPixmap, 0,
                               reinterpret_cast<char*>(cairo_image_surface_get_data(picture)),
                               width, height, 32, cairo_image_surface_get_stride(picture));
  if (!image) return None;
  // Cairo's words are in this machine's byte order; Xlib swaps for the server.
  image->byte_order = std::endian::native == std::endian::little ? LSBFirst : MSBFirst;
  Pixmap pixmap = XCreatePixmap(display, GDK_WINDOW_XID(window), width, height, depth);
  GC gc = XCreateGC(display, pixmap, 0, nullptr);
  XPutImage(display, pixmap, gc, image, 0, 0, 0, 0, width, height);
  XFreeGC(display, gc);
  image->data = nullptr;  // cairo's
  XDestroyImage(image);
  return pixmap;
}

// GTK gives its windows no background of their own, and GDK leaves them at
// None: what lies below shows until the toolkit draws.
void restore_background(GdkWindow* window) {
  XSetWindowBackgroundPixmap(GDK_WINDOW_XDISPLAY(window), GDK_WINDOW_XID(window), None);
}

gboolean on_first_draw(GtkWidget* view, cairo_t*, gpointer) {
  g_signal_handlers_disconnect_by_func(view, reinterpret_cast<gpointer>(on_first_draw), nullptr);
  if (GdkWindow* window = toplevel_window(view)) restore_background(window);
  return FALSE;
}

// A picture in the window's pixels, of the size the view will have on screen.
bool fits(cairo_surface_t* picture, GtkWidget* view) {
  if (cairo_surface_get_type(picture) != CAIRO_SURFACE_TYPE_IMAGE) return false;
  const cairo_format_t format = cairo_image_surface_get_format(picture);
  if (format != CAIRO_FORMAT_ARGB32 && format != CAIRO_FORMAT_RGB24) return false;
  // A background smaller than the window would be tiled over it.
  const int scale = gtk_widget_get_scale_factor(view);
  return cairo_image_surface_get_width(picture) == gtk_widget_get_allocated_width(view) * scale &&
         cairo_image_surface_get_height(picture) == gtk_widget_get_allocated_height(view) * scale;
}

void use_as_background(GtkWidget* view, cairo_surface_t* picture) {
  GdkWindow* window = toplevel_window(view);
  if (!window || gdk_window_is_visible(window) || !fits(picture, view)) return;
  GdkDisplay* display = gdk_window_get_display(window);
  // An X error here (no memory for the pixmap) costs the picture, not the run.
  gdk_x11_display_error_trap_push(display);
  if (Pixmap pixmap = pixmap_of(picture, window)) {
    XSetWindowBackgroundPixmap(GDK_WINDOW_XDISPLAY(window), GDK_WINDOW_XID(window), pixmap);
    XFreePixmap(GDK_WINDOW_XDISPLAY(window), pixmap);  // the window keeps it
    g_signal_connect(view, "draw", G_CALLBACK(on_first_draw), nullptr);
  }
  gdk_x11_display_error_trap_pop_ignored(display);
}

struct Pending {
  std::function<void()> then;
};

void on_picture(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
  auto* web_view = WEBKIT_WEB_VIEW(source);
  if (cairo_surface_t* picture = webkit_web_view_get_snapshot_finish(web_view, result, nullptr)) {
    use_as_background(GTK_WIDGET(web_view), picture);
    cairo_surface_destroy(picture);
  }
  pending->then();
}

}  // namespace

void prepare_first_frame(wxFrame& frame, wxWebView& view, std::function<void()> then) {
  auto* web_view = WEBKIT_WEB_VIEW(view.GetNativeBackend());
  // The picture fills the window: only a view that is all of the frame, at a
  // size that showing will not change (a maximised frame gets the window
  // manager's size), can be pictured.
  const bool fills = view.GetPosition() == wxPoint(0, 0) && view.GetSize() == frame.GetClientSize();
  if (!web_view || !fills || frame.IsMaximized() || frame.IsFullScreen()) return then();
  gtk_widget_realize(frame.GetHandle());
  if (!toplevel_window(GTK_WIDGET(web_view))) return then();
  // A hidden view has never been given its size, and WebKit lays the page out
  // and pictures it at the size it has.
  const wxSize size = view.GetSize();
  GtkAllocation allocation{0, 0, size.x, size.y};
  gtk_widget_size_allocate(GTK_WIDGET(web_view), &allocation);
  webkit_web_view_get_snapshot(web_view, WEBKIT_SNAPSHOT_REGION_VISIBLE,
                               WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr, on_picture,
                               new Pending{std::move(then)});
}

void drop_first_frame(wxFrame& frame) {
  GtkWidget* top = frame.GetHandle();
  GdkWindow* window = gtk_widget_get_window(top);
  if (!window || !GDK_IS_X11_WINDOW(window) || gdk_window_is_visible(window)) return;
  restore_background(window);
}

}  // namespace corvel::shell::wx
