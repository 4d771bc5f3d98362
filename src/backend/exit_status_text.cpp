#include "backend/exit_status_text.h"

#include <cstdint>

#include "messages.h"

namespace corvel {
namespace {

// Codes from here up are NTSTATUS errors (an access violation, a stack
// buffer overrun), which users and support look up by their hex form.
constexpr std::uint32_t kFirstErrorStatus = 0xC0000000;

std::string hex(std::uint32_t value) {
  constexpr char digits[] = "0123456789ABCDEF";
  std::string text = "0x";
  for (int shift = 28; shift >= 0; shift -= 4) text += digits[(value >> shift) & 0xF];
  return text;
}

}  // namespace

std::string exit_status_text(const platform::ExitStatus& status) {
  if (status.kind == platform::ExitStatus::Kind::signal)
    return messages::ended_by_signal(status.value);
  if (status.value >= kFirstErrorStatus) return messages::exit_code(hex(status.value));
  return messages::exit_code(std::to_string(status.value));
}

}  // namespace corvel
