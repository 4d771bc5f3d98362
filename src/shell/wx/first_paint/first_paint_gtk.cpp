// WebKitGTK draws a view only while its window is on screen, so a window
// shown for the first time shows its unpainted area (the root window's black
// or wallpaper on X11) for about 100 ms, until the web process has drawn the
// page. Here a picture of the loaded page, taken while the window is still
// hidden, becomes the X window's background, which the X server paints the
// moment it maps the window. The window's own background comes back as soon
// as the view draws itself, so that later exposures show nothing stale: the
// page's colour where one was given, else none.
//
// A window shown before its page has loaded shows its page's colour, or a
// picture of the page kept from an earlier run; such a picture stays, drawn
// in place of the toolkit's drawing, until the web process has drawn the
// loaded page.

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <cairo.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <bit>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include "shell/wx/first_paint/first_paint.h"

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

// The X pixel of the page's colour, kept on the GDK window.
constexpr const char* page_pixel_key = "corvel-page-pixel";

// GTK gives its windows no background of their own, and GDK leaves them at
// None: what lies below shows until the toolkit draws. A window with a page
// colour gets that colour.
void restore_background(GdkWindow* window) {
  Display* display = GDK_WINDOW_XDISPLAY(window);
  if (auto* pixel =
          static_cast<unsigned long*>(g_object_get_data(G_OBJECT(window), page_pixel_key)))
    XSetWindowBackground(display, GDK_WINDOW_XID(window), *pixel);
  else
    XSetWindowBackgroundPixmap(display, GDK_WINDOW_XID(window), None);
}

// The X window's background becomes `pixmap` (the window keeps it).
void set_background_pixmap(GdkWindow* window, Pixmap pixmap) {
  XSetWindowBackgroundPixmap(GDK_WINDOW_XDISPLAY(window), GDK_WINDOW_XID(window), pixmap);
  XFreePixmap(GDK_WINDOW_XDISPLAY(window), pixmap);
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
    set_background_pixmap(window, pixmap);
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

// A kept picture held over a shown window until its view has drawn the page.
struct HeldPicture {
  cairo_surface_t* picture = nullptr;
  GtkWidget* top = nullptr;
  gpointer view = nullptr;  // the web view, nulled when it goes
  gulong draw_handler = 0;
  gulong load_handler = 0;
  guint give_up = 0;
  guint look = 0;
  bool released = false;
};

// The view draws nothing of the page until its web process has: so long
// the toplevel draws the picture instead of itself and its children.
gboolean draw_held_picture(GtkWidget*, cairo_t* cr, gpointer data) {
  auto* held = static_cast<HeldPicture*>(data);
  cairo_set_source_surface(cr, held->picture, 0, 0);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_paint(cr);
  return TRUE;
}

// Frees `held` with its draw handler.
void release_picture(HeldPicture* held) {
  if (std::exchange(held->released, true)) return;
  GtkWidget* top = held->top;
  g_signal_handler_disconnect(top, held->draw_handler);
  if (GdkWindow* window = gtk_widget_get_window(top)) restore_background(window);
  gtk_widget_queue_draw(top);
}

// When the picture is released or its window goes.
constexpr const char* held_key = "corvel-held-picture";

void free_held_picture(gpointer data, GClosure*) {
  auto* held = static_cast<HeldPicture*>(data);
  if (held->give_up) g_source_remove(held->give_up);
  if (held->look) g_source_remove(held->look);
  if (held->view) {
    if (held->load_handler) g_signal_handler_disconnect(held->view, held->load_handler);
    g_object_remove_weak_pointer(G_OBJECT(held->view), &held->view);
  }
  g_object_set_data(G_OBJECT(held->top), held_key, nullptr);
  cairo_surface_destroy(held->picture);
  delete held;
}

// Whether the view, drawn now, shows anything but the colour it paints
// before its web process has drawn: the loaded page is on its way to the
// screen the moment it does.
bool view_has_drawn(GtkWidget* view) {
  const int width = gtk_widget_get_allocated_width(view);
  const int height = gtk_widget_get_allocated_height(view);
  if (width <= 1 || height <= 1) return false;
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  GdkRGBA empty;
  webkit_web_view_get_background_color(WEBKIT_WEB_VIEW(view), &empty);
  cairo_t* cr = cairo_create(surface);
  gdk_cairo_set_source_rgba(cr, &empty);
  cairo_paint(cr);
  const std::uint32_t plain =
      reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(surface))[0] & 0xffffffu;
  gtk_widget_draw(view, cr);
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  bool drawn = false;
  for (int y = 0; y < height && !drawn; ++y) {
    const auto* row =
        reinterpret_cast<const std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
    for (int x = 0; x < width && !drawn; ++x) drawn = (row[x] & 0xffffffu) != plain;
  }
  cairo_surface_destroy(surface);
  return drawn;
}

// Looks each frame, once the page has loaded, whether the view has drawn it.
constexpr guint look_ms = 8;

gboolean look_for_page(gpointer data) {
  auto* held = static_cast<HeldPicture*>(data);
  if (!held->view || !view_has_drawn(GTK_WIDGET(held->view))) return G_SOURCE_CONTINUE;
  held->look = 0;
  release_picture(held);
  return G_SOURCE_REMOVE;
}

void on_held_load(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  auto* held = static_cast<HeldPicture*>(data);
  g_signal_handler_disconnect(view, std::exchange(held->load_handler, 0));
  held->look = g_timeout_add(look_ms, look_for_page, held);
}

// A page that never finishes loading does not keep a still picture up.
constexpr guint hold_limit_ms = 10000;

gboolean hold_too_long(gpointer data) {
  auto* held = static_cast<HeldPicture*>(data);
  held->give_up = 0;
  release_picture(held);
  return G_SOURCE_REMOVE;
}

// The kept pixels as a cairo surface of their size.
cairo_surface_t* surface_of(const KeptPicture& picture) {
  const int width = static_cast<int>(picture.key.width);
  const int height = static_cast<int>(picture.key.height);
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return nullptr;
  }
  cairo_surface_flush(surface);
  unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  for (int y = 0; y < height; ++y)
    std::memcpy(data + static_cast<std::ptrdiff_t>(y) * stride,
                picture.pixels.data() + static_cast<std::size_t>(y) * width,
                static_cast<std::size_t>(width) * 4);
  cairo_surface_mark_dirty(surface);
  return surface;
}

std::optional<KeptPicture> pixels_of(cairo_surface_t* picture) {
  if (cairo_surface_get_type(picture) != CAIRO_SURFACE_TYPE_IMAGE) return std::nullopt;
  const cairo_format_t format = cairo_image_surface_get_format(picture);
  if (format != CAIRO_FORMAT_ARGB32 && format != CAIRO_FORMAT_RGB24) return std::nullopt;
  cairo_surface_flush(picture);
  const int width = cairo_image_surface_get_width(picture);
  const int height = cairo_image_surface_get_height(picture);
  const int stride = cairo_image_surface_get_stride(picture);
  const unsigned char* data = cairo_image_surface_get_data(picture);
  KeptPicture kept;
  kept.key.width = static_cast<std::uint32_t>(width);
  kept.key.height = static_cast<std::uint32_t>(height);
  kept.pixels.resize(static_cast<std::size_t>(width) * height);
  for (int y = 0; y < height; ++y)
    std::memcpy(kept.pixels.data() + static_cast<std::size_t>(y) * width,
                data + static_cast<std::ptrdiff_t>(y) * stride,
                static_cast<std::size_t>(width) * 4);
  // Opaque, whatever the web view left in the alpha of an RGB24 picture.
  for (auto& pixel : kept.pixels) pixel |= 0xff000000u;
  return kept;
}

struct PendingPicture {
  std::function<void(std::optional<KeptPicture>)> then;
};

void on_page_picture(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<PendingPicture> pending(static_cast<PendingPicture*>(data));
  std::optional<KeptPicture> kept;
  if (cairo_surface_t* picture =
          webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, nullptr)) {
    kept = pixels_of(picture);
    cairo_surface_destroy(picture);
  }
  pending->then(std::move(kept));
}

}  // namespace

void FirstPaint::show_page_colour_first(wxFrame& frame, const wxColour& colour) {
  frame.SetBackgroundColour(colour);
  GtkWidget* top = frame.GetHandle();
  // The toolkit's first drawing of the window is its theme's window colour.
  GtkCssProvider* css = gtk_css_provider_new();
  const std::string rule =
      "* { background-color: " + colour.GetAsString(wxC2S_HTML_SYNTAX).utf8_string() +
      "; background-image: none; }";
  gtk_css_provider_load_from_data(css, rule.c_str(), -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(top), GTK_STYLE_PROVIDER(css),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(css);
  // What the X server paints when it maps the window, before any drawing.
  gtk_widget_realize(top);
  GdkWindow* window = gtk_widget_get_window(top);
  if (!window || !GDK_IS_X11_WINDOW(window)) return;
  GdkVisual* visual = gdk_window_get_visual(window);
  const int depth = gdk_visual_get_depth(visual);
  if (!pixels_fit(GDK_WINDOW_XDISPLAY(window), GDK_VISUAL_XVISUAL(visual), depth)) return;
  const unsigned long opaque = depth == 32 ? 0xff000000ul : 0;
  auto* pixel = g_new(unsigned long, 1);
  *pixel = opaque | (static_cast<unsigned long>(colour.Red()) << 16) |
           (static_cast<unsigned long>(colour.Green()) << 8) | colour.Blue();
  g_object_set_data_full(G_OBJECT(window), page_pixel_key, pixel, g_free);
  restore_background(window);
}

// The web view's own first drawing, before its web process has drawn.
void FirstPaint::paint_view_background(wxWebView& view, const wxColour& colour) {
  if (auto* web_view = WEBKIT_WEB_VIEW(view.GetNativeBackend())) {
    const GdkRGBA rgba{colour.Red() / 255.0, colour.Green() / 255.0, colour.Blue() / 255.0, 1};
    webkit_web_view_set_background_color(web_view, &rgba);
  }
}

double FirstPaint::picture_scale(const wxFrame& frame) {
  return frame.GetContentScaleFactor();
}

bool FirstPaint::show_picture_first(wxFrame& frame, const KeptPicture& picture) {
  GtkWidget* top = frame.GetHandle();
  gtk_widget_realize(top);
  GdkWindow* window = gtk_widget_get_window(top);
  if (!window || !GDK_IS_X11_WINDOW(window) || gdk_window_is_visible(window)) return false;
  cairo_surface_t* surface = surface_of(picture);
  if (!surface) return false;
  GdkDisplay* display = gdk_window_get_display(window);
  gdk_x11_display_error_trap_push(display);
  const Pixmap pixmap = pixmap_of(surface, window);
  if (pixmap) set_background_pixmap(window, pixmap);
  gdk_x11_display_error_trap_pop_ignored(display);
  if (!pixmap) {
    cairo_surface_destroy(surface);
    return false;
  }
  // The toolkit draws in logical pixels; the picture is in physical ones.
  const double scale = picture.key.scale;
  cairo_surface_set_device_scale(surface, scale, scale);
  auto* held = new HeldPicture{surface, top};
  held->draw_handler = g_signal_connect_data(top, "draw", G_CALLBACK(draw_held_picture), held,
                                             free_held_picture, GConnectFlags(0));
  g_object_set_data(G_OBJECT(top), held_key, held);
  held->give_up = g_timeout_add(hold_limit_ms, hold_too_long, held);
  return true;
}

void FirstPaint::hold_picture_until_drawn(wxWebView& view) {
  auto* web_view = WEBKIT_WEB_VIEW(view.GetNativeBackend());
  GtkWidget* top = web_view ? gtk_widget_get_toplevel(GTK_WIDGET(web_view)) : nullptr;
  auto* held =
      top ? static_cast<HeldPicture*>(g_object_get_data(G_OBJECT(top), held_key)) : nullptr;
  if (!held || held->view) return;
  held->view = web_view;
  g_object_add_weak_pointer(G_OBJECT(web_view), &held->view);
  held->load_handler = g_signal_connect(web_view, "load-changed", G_CALLBACK(on_held_load), held);
}

// WebKitGTK draws a hidden window's page, and the frame already shows it
// (prepare_first_frame).
void FirstPaint::present(wxFrame& frame, wxWebView&) {
  frame.Show();
}

bool FirstPaint::show_before_view(wxFrame& frame) {
  frame.Show();
  // The request to map goes out now, not after the web view is made.
  gdk_display_flush(gtk_widget_get_display(frame.GetHandle()));
  return true;
}

void FirstPaint::picture_page(wxWebView& view,
                              std::function<void(std::optional<KeptPicture>)> then) {
  auto* web_view = WEBKIT_WEB_VIEW(view.GetNativeBackend());
  if (!web_view) return then(std::nullopt);
  webkit_web_view_get_snapshot(web_view, WEBKIT_SNAPSHOT_REGION_VISIBLE,
                               WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr, on_page_picture,
                               new PendingPicture{std::move(then)});
}

void FirstPaint::prepare_first_frame(wxFrame& frame, wxWebView& view, std::function<void()> then) {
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

void FirstPaint::drop_first_frame(wxFrame& frame) {
  GtkWidget* top = frame.GetHandle();
  GdkWindow* window = gtk_widget_get_window(top);
  if (!window || !GDK_IS_X11_WINDOW(window) || gdk_window_is_visible(window)) return;
  restore_background(window);
}

}  // namespace corvel::shell::wx
