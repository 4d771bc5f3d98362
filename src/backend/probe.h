#pragma once
// Waits until the backend answers its health check on 127.0.0.1.

#include <chrono>
#include <cstdint>

namespace corvel {

enum class Readiness { ready, timed_out };

struct ProbeTiming {
  std::chrono::milliseconds limit{90'000};
  std::chrono::milliseconds pause{400};
  std::chrono::milliseconds receive_timeout{2'000};
};

Readiness wait_until_ready(std::uint16_t port, ProbeTiming timing = {});

}  // namespace corvel
