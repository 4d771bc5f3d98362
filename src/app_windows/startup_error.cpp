#include "app_windows/startup_error.h"

#include <thread>

#include "app_windows/loading_window.h"
#include "diagnostics.h"
#include "messages.h"
#include "text/utf8.h"

namespace corvel {
namespace {

// The message is text, not markup: an error description may hold "<" or "&".
std::string escape_html(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// For a single-quoted script string. U+2028 and U+2029 end a line in older
// script engines, so they are escaped like CR and LF. The statement reaches
// the web view as a C string, which a raw NUL would cut short.
std::string escape_js_string(std::string_view text) {
  constexpr std::string_view line_separator = "\xE2\x80\xA8";
  constexpr std::string_view paragraph_separator = "\xE2\x80\xA9";
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const std::string_view rest = text.substr(i);
    if (rest.starts_with(line_separator)) {
      out += "\\u2028";
      i += line_separator.size() - 1;
    } else if (rest.starts_with(paragraph_separator)) {
      out += "\\u2029";
      i += paragraph_separator.size() - 1;
    } else if (text[i] == '\\') {
      out += "\\\\";
    } else if (text[i] == '\'') {
      out += "\\'";
    } else if (text[i] == '\r') {
      out += "\\r";
    } else if (text[i] == '\n') {
      out += "\\n";
    } else if (text[i] == '\0') {
      out += "\\u0000";
    } else {
      out += text[i];
    }
  }
  return out;
}

void request_exit(const shell::AppHandle& app) {
  if (!app->exit(1)) app->exit_process(1);
}

}  // namespace

std::string error_page_statement(std::string_view message) {
  return "document.body.innerHTML = "
         "'<div style=\"font-family:sans-serif;padding:2em;text-align:center\">" +
         escape_js_string(escape_html(replace_invalid_utf8(message))) + "</div>'";
}

void end_with_window_shell_failure(const shell::AppHandle& app, std::string_view reason) {
  diagnostic(std::string(messages::window_shell_failed) + std::string(reason));
  if (!app->exit(window_shell_failed_status)) app->exit_process(window_shell_failed_status);
}

void show_startup_error(const shell::AppHandle& app, std::string_view message,
                        std::chrono::milliseconds wait) {
  diagnostic(message);
  // The user may have closed the loading window already; then there is
  // nowhere to show the message.
  if (auto splash = app->get_window(splash_label))
    (void)splash->eval(error_page_statement(message));
  std::this_thread::sleep_for(wait);
  request_exit(app);
}

}  // namespace corvel
