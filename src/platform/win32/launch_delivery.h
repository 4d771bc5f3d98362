#pragma once
// How a launch message sent to a running instance's message window fared,
// from what SendMessageTimeoutW returned and the error it left.

#include <windows.h>

namespace corvel::platform {

enum class Delivery {
  // The running instance took it, or has it and is too busy to answer yet.
  handed_over,
  // The system kept it from the window: the instance runs with more rights
  // than this launch (an elevated one; User Interface Privilege Isolation).
  // It runs all the same, and cannot be reached from here.
  refused,
  // The window went away meanwhile: its instance is ending.
  no_endpoint,
};

inline Delivery delivery_of(bool sent, DWORD error) {
  if (sent || error == ERROR_TIMEOUT) return Delivery::handed_over;
  if (error == ERROR_ACCESS_DENIED) return Delivery::refused;
  return Delivery::no_endpoint;
}

}  // namespace corvel::platform
