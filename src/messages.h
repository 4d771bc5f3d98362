#pragma once
// Every text the user reads, in one place: the start-up's errors, the pages'
// sentences, the context menu's words, the notifications. Lines for
// developers (English diagnostics) are not here.

#include <string>
#include <string_view>

namespace corvel::messages {

// The start-up's errors, shown in place of the loading page. A text that
// ends in "：" is followed by the reason.
inline constexpr std::string_view backend_not_found =
    "安裝不完整：找不到後端程式（backend/velkin-backend）。請重新安裝。";
inline constexpr std::string_view backend_launch_failed = "後端啟動失敗：";
inline constexpr std::string_view backend_not_ready =
    "後端在 90 秒內沒有就緒。防毒軟體可能正在掃描，請再開一次；持續失敗請聯絡開發者。";
// `ending` as ending_unknown, exit_code() or ended_by_signal() write it.
std::string backend_exited_early(std::string_view ending);
inline constexpr std::string_view main_window_failed = "無法建立主視窗。";
inline constexpr std::string_view resource_folder_missing = "找不到資源目錄：";
inline constexpr std::string_view startup_thread_failed = "無法建立啟動執行緒：";
// The diagnostic line of a window shell that could not start.
inline constexpr std::string_view window_shell_failed = "視窗外殼啟動失敗：";

// The line told when the chosen port could not be kept in the configuration.
inline constexpr std::string_view port_write_back_failed = "desktop_port 寫回 config.json 失敗：";

// How a process ended: "結束代碼 3", "結束代碼 0xC0000005", "信號 9".
std::string exit_code(std::string_view code);
std::string ended_by_signal(int signal);
inline constexpr std::string_view ending_unknown = "狀態不明";

// The backend ended while the main window showed its pages: the diagnostic
// line, and the stopped page's sentence.
std::string backend_ended_line(std::string_view ending);
std::string backend_stopped(std::string_view ending);

// The context menu's items that the shell names itself.
inline constexpr std::string_view menu_cut = "剪下";
inline constexpr std::string_view menu_copy = "複製";
inline constexpr std::string_view menu_paste = "貼上";
inline constexpr std::string_view menu_select_all = "全選";
inline constexpr std::string_view menu_copy_link = "複製連結網址";
inline constexpr std::string_view menu_open_in_browser = "在瀏覽器中開啟";
inline constexpr std::string_view menu_copy_image = "複製圖片";

// The title of the desktop notification for a finished download.
inline constexpr std::string_view download_complete = "下載完成";

}  // namespace corvel::messages
