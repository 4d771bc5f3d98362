#include "messages.h"

namespace corvel::messages {

std::string backend_exited_early(std::string_view ending) {
  return "後端在就緒前結束（" + std::string(ending) + "）。請再開一次；持續失敗請聯絡開發者。";
}

std::string exit_code(std::string_view code) {
  return "結束代碼 " + std::string(code);
}

std::string ended_by_signal(int signal) {
  return "信號 " + std::to_string(signal);
}

std::string backend_ended_line(std::string_view ending) {
  return "後端意外結束（" + std::string(ending) + "）";
}

std::string backend_stopped(std::string_view ending) {
  return "後端程式意外停止了（" + std::string(ending) + "）。";
}

}  // namespace corvel::messages
