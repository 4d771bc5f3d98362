// What a page does of its own accord, as the command file asks: post a web
// message, ask for a new window, start a download, follow a link.

#include <shlobj.h>

#include <knownfolders.h>

#include "event_args.h"
#include "http_get.h"
#include "text.h"
#include "web_view.h"

namespace corvel::webview2_double {
namespace {

std::wstring downloads_folder() {
  PWSTR path = nullptr;
  std::wstring folder;
  if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_Downloads, 0, nullptr, &path))) folder = path;
  CoTaskMemFree(path);
  return folder;
}

// Written aside and renamed, as browsers do, so that the file is there
// complete or not at all.
bool write_whole(const std::wstring& path, const std::string& bytes) {
  std::wstring partial = path + L".crdownload";
  HANDLE file = CreateFileW(partial.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  bool ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
            written == bytes.size();
  CloseHandle(file);
  ok = ok && MoveFileExW(partial.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING);
  if (!ok) DeleteFileW(partial.c_str());
  return ok;
}

}  // namespace

// Dropped when web messaging is off: the page then has no
// window.chrome.webview to post with.
void WebView::receive_web_message(std::wstring source, std::wstring json) {
  if (gate_.closed()) return;
  if (!settings_->web_messages_enabled()) {
    log_event(
        who(), "web_message_dropped",
        {{"source", utf8(source)}, {"json", utf8(json)}, {"reason", "web messaging disabled"}});
    return;
  }
  auto args = Ref<WebMessageReceivedArgs>::adopt(new WebMessageReceivedArgs(source, json));
  raise("WebMessageReceived", WebMessageReceived_, args.get(),
        {{"source", utf8(source)}, {"json", utf8(json)}});
}

void WebView::request_new_window(std::wstring uri, bool user_initiated) {
  if (gate_.closed()) return;
  auto args = Ref<NewWindowRequestedArgs>::adopt(new NewWindowRequestedArgs(uri, user_initiated));
  raise("NewWindowRequested", NewWindowRequested_, args.get(),
        {{"uri", utf8(uri)}, {"user_initiated", user_initiated}});
  // Unhandled, with no window of the host's, WebView2 opens a popup of its own.
  log_event(who(), "new_window_result",
            {{"uri", utf8(uri)},
             {"handled", args->handled()},
             {"new_window_given", args->new_window_given()},
             {"popup_opened", !args->handled() && !args->new_window_given()}});
}

void WebView::start_download(std::wstring uri, std::wstring name) {
  if (gate_.closed()) return;
  std::wstring suggested = downloads_folder() + L"\\" + name;
  auto args = Ref<DownloadStartingArgs>::adopt(new DownloadStartingArgs(suggested));
  raise("DownloadStarting", DownloadStarting_, args.get(),
        {{"uri", utf8(uri)}, {"result_file_path", utf8(suggested)}});
  log_event(who(), "download_result",
            {{"uri", utf8(uri)},
             {"cancel", args->cancelled()},
             {"handled", args->handled()},
             {"result_file_path", utf8(args->path())}});
  if (args->cancelled()) return;
  later(config().delays.event,
        [uri, path = args->path()](WebView& view) { view.save_download(uri, path); });
}

void WebView::save_download(const std::wstring& uri, const std::wstring& path) {
  auto answer = http_get(utf8(uri));
  bool saved =
      answer && answer->status >= 200 && answer->status < 300 && write_whole(path, answer->body);
  Json details = {{"uri", utf8(uri)}, {"path", utf8(path)}, {"saved", saved}};
  if (answer) details["status"] = answer->status;
  if (saved) details["bytes"] = answer->body.size();
  log_event(who(), "download_finished", details);
}

void WebView::navigate_in_document(std::wstring uri) {
  if (gate_.closed() || !has_document_) return;
  log_event(who(), "page_navigates_in_document", {{"uri", utf8(uri)}});
  source_ = std::move(uri);
  auto args = Ref<SourceChangedArgs>::adopt(new SourceChangedArgs(false));
  raise("SourceChanged", SourceChanged_, args.get(),
        {{"uri", utf8(source_)}, {"is_new_document", false}});
  raise("HistoryChanged", HistoryChanged_, static_cast<IUnknown*>(nullptr),
        {{"uri", utf8(source_)}});
}

void WebView::navigate_from_page(std::wstring uri) {
  if (gate_.closed()) return;
  log_event(who(), "page_navigates", {{"uri", utf8(uri)}});
  begin_navigation(std::move(uri), true, std::nullopt);
}

}  // namespace corvel::webview2_double
