#include "shell/wx/first_paint/first_paint.h"

#include <thread>

#include <wx/settings.h>

#include "platform/file_read.h"
#include "platform/file_replace.h"
#include "platform/folders.h"
#include "shell/wx/asset_scheme.h"

namespace corvel::shell::wx {
namespace {

bool dark_appearance() {
  return wxSystemSettings::GetAppearance().IsDark();
}

// One file a window, in the program's local data folder.
Result<std::filesystem::path> picture_path(const std::string& identifier,
                                           const std::string& label) {
  auto folder = platform::local_data_dir(identifier);
  if (!folder) return std::unexpected(folder.error());
  return *folder / "first-frames" / (label + ".picture");
}

std::optional<KeptPicture> read_picture(const std::filesystem::path& path, const PictureKey& key) {
  const std::size_t size = picture_file_size(key);
  if (size == 0) return std::nullopt;
  // A file of any other size is not the picture: never read more.
  auto bytes = platform::read_regular_file(path, size);
  if (!bytes) return std::nullopt;
  return decode_picture(*bytes, key);
}

// Off the loop: the window goes on drawing meanwhile. A run that ends
// halfway leaves the last picture, or none, never half of one.
void write_picture(std::filesystem::path path, KeptPicture picture) {
  std::thread([path = std::move(path), picture = std::move(picture)] {
    const std::string bytes = encode_picture(picture);
    if (bytes.empty() || !platform::make_private_folder(path.parent_path())) return;
    auto temporary = path;
    temporary += ".tmp";
    if (platform::write_new_file(temporary, bytes)) (void)platform::replace_file(temporary, path);
  }).detach();
}

}  // namespace

FirstPaint::FirstPaint(const Config& config, const WindowSettings& settings)
    : identifier_(config.identifier),
      label_(settings.label),
      version_(config.version),
      page_in_first_frame_(config.page_in_first_frame) {
  const auto* app_url = std::get_if<AppUrl>(&settings.url);
  if (!app_url || !config.assets || !(settings.page_background || settings.keep_first_frame))
    return;
  auto page = load_asset(*config.assets, "/" + app_url->path);
  if (!page) return;
  page_digest_ = page_digest(*page);
  if (settings.page_background) colours_ = page_background(*page);
  keep_ = settings.keep_first_frame;
}

std::optional<PictureKey> FirstPaint::key_for(wxFrame& frame) const {
  if (!page_digest_) return std::nullopt;
  const wxSize size = frame.ToPhys(frame.GetClientSize());
  return PictureKey{*page_digest_,
                    static_cast<std::uint32_t>(std::max(0, size.x)),
                    static_cast<std::uint32_t>(std::max(0, size.y)),
                    picture_scale(frame),
                    dark_appearance(),
                    version_};
}

void FirstPaint::before_shown(wxFrame& frame) {
  if (colours_) {
    const Rgb& c = dark_appearance() ? colours_->dark : colours_->light;
    colour_ = wxColour(c.r, c.g, c.b);
    show_page_colour_first(frame, *colour_);
  }
  if (!keep_) return;
  auto key = key_for(frame);
  auto path = picture_path(identifier_, label_);
  if (!key || !path) return;
  if (auto picture = read_picture(*path, *key)) show_picture_first(frame, *picture);
}

void FirstPaint::view_made(wxWebView& view) {
  if (colour_) paint_view_background(view, *colour_);
  hold_picture_until_drawn(view);
}

void FirstPaint::page_loaded(wxFrame& frame, wxWebView& view, bool first_page,
                             std::function<void()> report) {
  ++held_->count;
  if (first_page) {
    keep_picture(frame, view);
    if (!frame.IsShown() && page_in_first_frame_) {
      held_->preparing = true;
      prepare_first_frame(frame, view, [held = held_, report] {
        held->preparing = false;
        pass_on(*held, report);
      });
    }
  }
  if (!held_->preparing) pass_on(*held_, report);
}

void FirstPaint::pass_on(HeldLoads& held, const std::function<void()>& report) {
  for (; held.count > 0; --held.count) report();
}

void FirstPaint::keep_picture(wxFrame& frame, wxWebView& view) {
  if (!keep_ || *changed_ || std::exchange(kept_, true) || !frame.IsShown()) return;
  auto key = key_for(frame);
  auto path = picture_path(identifier_, label_);
  if (!key || !path) return;
  // A picture of another size than the window's, or of the page after a
  // script changed it, would never be the page's first frame.
  picture_page(view,
               [changed = changed_, key = *key, path = *path](std::optional<KeptPicture> picture) {
                 if (!picture || *changed || picture->key.width != key.width ||
                     picture->key.height != key.height)
                   return;
                 picture->key = key;
                 write_picture(path, std::move(*picture));
               });
}

}  // namespace corvel::shell::wx
