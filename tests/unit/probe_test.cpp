#include "backend/probe.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "loopback.h"

namespace corvel {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using test::LoopbackServer;

// Short enough for tests, long enough that a loaded machine still answers.
constexpr ProbeTiming ready_timing{.limit = 20'000ms, .pause = 20ms, .receive_timeout = 300ms};
constexpr ProbeTiming failing_timing{.limit = 300ms, .pause = 20ms, .receive_timeout = 300ms};

// Answers every request with `reply` and closes.
LoopbackServer::Handler replying(std::string reply) {
  return [reply](const platform::Socket& connection) {
    test::read_request_head(connection);
    test::send_text(connection, reply);
  };
}

struct ReplyCase {
  const char* name;
  std::string reply;
  Readiness expected;
};

class ProbeReplies : public ::testing::TestWithParam<ReplyCase> {};

TEST_P(ProbeReplies, MarkerWithBlanksOnBothSidesAnywhereInValidUtf8) {
  const ReplyCase& c = GetParam();
  LoopbackServer server(replying(c.reply));
  ProbeTiming timing = c.expected == Readiness::ready ? ready_timing : failing_timing;
  EXPECT_EQ(wait_until_ready(server.port(), timing), c.expected);
  if (c.expected == Readiness::timed_out) {
    EXPECT_GE(server.connections(), 2) << "no retry";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Replies, ProbeReplies,
    ::testing::Values(
        ReplyCase{"http11_ok", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok", Readiness::ready},
        ReplyCase{"http10_ok", "HTTP/1.0 200 OK\r\n\r\n", Readiness::ready},
        ReplyCase{"marker_in_404_body", "HTTP/1.0 404 Not Found\r\n\r\nnot 200 here",
                  Readiness::ready},
        ReplyCase{"marker_in_header", "HTTP/1.0 503 Busy\r\nX-Was: 200 \r\n\r\n", Readiness::ready},
        ReplyCase{"utf8_body", "HTTP/1.0 200 OK\r\n\r\n\xe6\xaa\x80\xe9\x9b\x86", Readiness::ready},
        ReplyCase{"ends_after_status", "HTTP/1.0 200", Readiness::timed_out},
        ReplyCase{"no_blank_before", "200 OK\r\n\r\n", Readiness::timed_out},
        ReplyCase{"four_digits", "HTTP/1.0 2000 Odd\r\n\r\n", Readiness::timed_out},
        ReplyCase{"service_unavailable", "HTTP/1.0 503 Service Unavailable\r\n\r\n",
                  Readiness::timed_out},
        ReplyCase{"invalid_utf8", "HTTP/1.0 200 OK\r\n\r\n\xff\xfe", Readiness::timed_out},
        ReplyCase{"truncated_utf8", "HTTP/1.0 200 OK\r\n\r\n\xe6\xaa", Readiness::timed_out},
        ReplyCase{"closed_without_reply", "", Readiness::timed_out}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Probe, SendsExactlyTheHealthRequest) {
  std::mutex lock;
  std::string received;
  LoopbackServer server([&](const platform::Socket& connection) {
    std::string head = test::read_request_head(connection);
    {
      std::lock_guard guard(lock);
      received = head;
    }
    test::send_text(connection, "HTTP/1.0 200 OK\r\n\r\n");
  });
  ASSERT_EQ(wait_until_ready(server.port(), ready_timing), Readiness::ready);
  std::lock_guard guard(lock);
  EXPECT_EQ(received, "GET /health HTTP/1.0\r\nHost: 127.0.0.1:" + std::to_string(server.port()) +
                          "\r\n\r\n");
  EXPECT_EQ(server.connections(), 1);
}

TEST(Probe, MarkerSplitAcrossPacketsIsFound) {
  LoopbackServer server([](const platform::Socket& connection) {
    test::read_request_head(connection);
    test::send_text(connection, "HTTP/1.0 2");
    std::this_thread::sleep_for(50ms);
    test::send_text(connection, "00 OK\r\n\r\n");
  });
  EXPECT_EQ(wait_until_ready(server.port(), ready_timing), Readiness::ready);
}

TEST(Probe, RetriesWithNewConnectionsUntilReady) {
  LoopbackServer server([&](const platform::Socket& connection) {
    test::read_request_head(connection);
    test::send_text(connection, server.connections() < 3 ? "HTTP/1.0 503 Starting\r\n\r\n"
                                                         : "HTTP/1.0 200 OK\r\n\r\n");
  });
  EXPECT_EQ(wait_until_ready(server.port(), ready_timing), Readiness::ready);
  EXPECT_EQ(server.connections(), 3);
}

// Records how long each connection stayed open until the probe closed it.
struct HeldConnections {
  std::mutex lock;
  std::vector<Clock::duration> held;
  void add(Clock::duration d) {
    std::lock_guard guard(lock);
    held.push_back(d);
  }
};

TEST(Probe, SilentServerIsNotReadyAndEachAttemptWaitsTheReceiveTimeout) {
  HeldConnections record;
  LoopbackServer server([&](const platform::Socket& connection) {
    auto accepted = Clock::now();
    test::read_request_head(connection);
    test::read_all(connection);  // until the probe gives up and closes
    record.add(Clock::now() - accepted);
  });
  ProbeTiming timing{.limit = 500ms, .pause = 20ms, .receive_timeout = 200ms};
  EXPECT_EQ(wait_until_ready(server.port(), timing), Readiness::timed_out);
  std::lock_guard guard(record.lock);
  ASSERT_FALSE(record.held.empty());
  // Accept may lag the probe's connect a little, hence half the time-out.
  for (auto held : record.held) EXPECT_GE(held, 100ms);
}

TEST(Probe, MarkerWithoutCloseIsReadyOnceTheReceiveTimeoutEndsTheRead) {
  HeldConnections record;
  {
    LoopbackServer server([&](const platform::Socket& connection) {
      auto accepted = Clock::now();
      test::read_request_head(connection);
      test::send_text(connection, "HTTP/1.0 200 OK\r\n\r\nok");
      test::read_all(connection);  // never closes from this side
      record.add(Clock::now() - accepted);
    });
    ProbeTiming timing{.limit = 20'000ms, .pause = 20ms, .receive_timeout = 200ms};
    EXPECT_EQ(wait_until_ready(server.port(), timing), Readiness::ready);
    EXPECT_EQ(server.connections(), 1);
  }
  // The probe kept reading until its time-out instead of stopping early.
  std::lock_guard guard(record.lock);
  ASSERT_EQ(record.held.size(), 1u);
  EXPECT_GE(record.held[0], 100ms);
}

TEST(Probe, TricklingServerCannotStretchTheReadBeyondTheReceiveTimeout) {
  std::atomic<int> first_connection_bytes{-1};
  LoopbackServer server([&](const platform::Socket& connection) {
    test::read_request_head(connection);
    int sent = 0;
    // One byte every 50 ms for up to 4 s, until the probe closes.
    for (; sent < 80 && test::send_text(connection, "x"); ++sent) std::this_thread::sleep_for(50ms);
    int unset = -1;
    first_connection_bytes.compare_exchange_strong(unset, sent);
  });
  ProbeTiming timing{.limit = 100ms, .pause = 20ms, .receive_timeout = 200ms};
  EXPECT_EQ(wait_until_ready(server.port(), timing), Readiness::timed_out);
  // About 4 bytes fit in 200 ms; a per-receive time-out would take all 80.
  // The server notices the close only on a later send, so allow some slack.
  while (first_connection_bytes < 0) std::this_thread::sleep_for(10ms);
  EXPECT_LT(first_connection_bytes, 40);
}

TEST(Probe, NothingListeningTimesOut) {
  auto port = test::free_port_block(1);
  ASSERT_TRUE(port);
  EXPECT_EQ(wait_until_ready(*port, failing_timing), Readiness::timed_out);
}

TEST(Probe, DeadlineIsTestedBeforeTheFirstAttempt) {
  LoopbackServer server(replying("HTTP/1.0 200 OK\r\n\r\n"));
  EXPECT_EQ(wait_until_ready(server.port(), {.limit = 0ms, .pause = 20ms}), Readiness::timed_out);
  EXPECT_EQ(server.connections(), 0);
}

// ---- a backend that ends while it is probed ----------------------------------

constexpr platform::ExitStatus exited_7{platform::ExitStatus::Kind::code, 7};

struct EndCase {
  const char* name;
  int running_answers;  // how many asks find it running; -1: it never ends
  std::string reply;
  ProbeTiming timing;
  Readiness expected;
  int connections;  // -1: at least two
};
void PrintTo(const EndCase& c, std::ostream* os) {
  *os << c.name;
}

class ProbeEnd : public ::testing::TestWithParam<EndCase> {};

TEST_P(ProbeEnd, EndsTheProbeAtTheNextAttempt) {
  const EndCase& c = GetParam();
  LoopbackServer server(replying(c.reply));
  std::atomic<int> asked = 0;
  ExitCheck ended = [&]() -> std::optional<platform::ExitStatus> {
    if (c.running_answers >= 0 && asked++ >= c.running_answers) return exited_7;
    return std::nullopt;
  };
  const auto started = Clock::now();
  EXPECT_EQ(wait_until_ready(server.port(), c.timing, ended), c.expected);
  if (c.connections >= 0) {
    EXPECT_EQ(server.connections(), c.connections);
    EXPECT_LT(Clock::now() - started, 5s) << "the probe went on after the end";
  } else {
    EXPECT_GE(server.connections(), 2);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Ends, ProbeEnd,
    ::testing::Values(EndCase{"while_not_ready",
                              3,
                              "HTTP/1.0 503 Starting\r\n\r\n",
                              ready_timing,
                              {Readiness::exited, exited_7},
                              3},
                      // Whatever answers on the port then is not our backend.
                      EndCase{"before_the_first_attempt",
                              0,
                              "HTTP/1.0 200 OK\r\n\r\n",
                              ready_timing,
                              {Readiness::exited, exited_7},
                              0},
                      EndCase{"rather_than_time_out",
                              0,
                              "HTTP/1.0 503 Starting\r\n\r\n",
                              {.limit = 0ms, .pause = 20ms},
                              {Readiness::exited, exited_7},
                              0},
                      EndCase{"never_ends_times_out", -1, "HTTP/1.0 503 Starting\r\n\r\n",
                              failing_timing, Readiness::timed_out, -1},
                      EndCase{"ready_before_it_ends", 1, "HTTP/1.0 200 OK\r\n\r\n", ready_timing,
                              Readiness::ready, 1}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- an answer from a program that is not ours -------------------------------

// A refused answer is no answer: the probe asks again and keeps asking until
// the check accepts one, the backend ends, or the time runs out.
TEST(ProbeAnswerCheck, RefusedAnswersKeepTheProbeGoingUntilOneIsOurs) {
  LoopbackServer server(replying("HTTP/1.0 200 OK\r\n\r\n"));
  std::atomic<int> checked = 0;
  AnswerCheck ours = [&] { return ++checked >= 3; };
  EXPECT_EQ(wait_until_ready(server.port(), ready_timing, {}, ours), Readiness::ready);
  EXPECT_EQ(checked, 3);
  EXPECT_EQ(server.connections(), 3);
}

TEST(ProbeAnswerCheck, AForeignAnswerNeverCountsAndTheBackendsEndIsReported) {
  LoopbackServer server(replying("HTTP/1.0 200 OK\r\n\r\n"));
  AnswerCheck never = [] { return false; };
  EXPECT_EQ(wait_until_ready(server.port(), failing_timing, {}, never), Readiness::timed_out);

  std::atomic<int> asked = 0;
  ExitCheck ends_later = [&]() -> std::optional<platform::ExitStatus> {
    if (asked++ >= 2) return exited_7;
    return std::nullopt;
  };
  EXPECT_EQ(wait_until_ready(server.port(), ready_timing, ends_later, never),
            (Readiness{Readiness::exited, exited_7}));
}

// A reply that is not ready is not worth asking about.
TEST(ProbeAnswerCheck, OnlyReadyAnswersAreChecked) {
  LoopbackServer server(replying("HTTP/1.0 503 Starting\r\n\r\n"));
  std::atomic<int> checked = 0;
  AnswerCheck ours = [&] { return ++checked > 0; };
  EXPECT_EQ(wait_until_ready(server.port(), failing_timing, {}, ours), Readiness::timed_out);
  EXPECT_EQ(checked, 0);
}

}  // namespace
}  // namespace corvel
