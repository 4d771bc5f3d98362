#pragma once
// Waits until the backend answers its health check on 127.0.0.1, or ends.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "platform/process.h"

namespace corvel {

// What the probe came to. A Kind converts to it, so an outcome compares with
// Readiness::ready and the like; `exit_status` tells how an exited backend
// ended.
struct Readiness {
  enum Kind { ready, timed_out, exited };
  Readiness(Kind outcome, platform::ExitStatus status = {}) : kind(outcome), exit_status(status) {}
  Kind kind;
  platform::ExitStatus exit_status;
  friend bool operator==(const Readiness&, const Readiness&) = default;
};

struct ProbeTiming {
  std::chrono::milliseconds limit{90'000};
  std::chrono::milliseconds pause{400};
  std::chrono::milliseconds receive_timeout{2'000};
};

// How the backend ended, or nothing while it runs.
using ExitCheck = std::function<std::optional<platform::ExitStatus>()>;

// Whether the program that just answered is the one we wait for.
using AnswerCheck = std::function<bool()>;

// Without an exit check the probe learns of no end and runs to its limit;
// without an answer check every ready answer counts. An answer that the check
// refuses is as good as none: the probe goes on.
Readiness wait_until_ready(std::uint16_t port, ProbeTiming timing = {}, const ExitCheck& ended = {},
                           const AnswerCheck& ours = {});

// Whether one attempt's reply says the backend is ready: valid UTF-8 that
// holds the success marker anywhere.
bool health_reply_ready(std::string_view reply);

}  // namespace corvel
