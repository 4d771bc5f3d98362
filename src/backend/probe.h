#pragma once
// Waits until the backend answers its health check on 127.0.0.1.

#include <chrono>
#include <cstdint>
#include <string_view>

namespace corvel {

enum class Readiness { ready, timed_out };

struct ProbeTiming {
  std::chrono::milliseconds limit{90'000};
  std::chrono::milliseconds pause{400};
  std::chrono::milliseconds receive_timeout{2'000};
};

Readiness wait_until_ready(std::uint16_t port, ProbeTiming timing = {});

// Whether one attempt's reply says the backend is ready: valid UTF-8 that
// holds the success marker anywhere.
bool health_reply_ready(std::string_view reply);

}  // namespace corvel
