/*
 * Checks how judge_listeners sums up the sockets on one port in a verdict and a detail text, with
 * made-up process ids and no real process. A holder known to be foreign decides first, then a
 * hidden one makes the verdict unknown. Ours is left only when at least one socket is seen and the
 * tree holds them all.
 */
#include "backend/listener_check.h"

#include <gtest/gtest.h>

namespace corvel {
namespace {

using platform::Listener;

constexpr std::uint32_t backend = 4100, child = 4107, grandchild = 4122, stranger = 977;
const std::vector<std::uint32_t> tree{backend, child, grandchild};

struct JudgeCase {
  const char* name;
  std::vector<Listener> listeners;
  ListenerVerdict expected;
};
// Makes a failure name the case instead of printing raw bytes.
void PrintTo(const JudgeCase& c, std::ostream* os) {
  *os << c.name;
}

class JudgeListeners : public ::testing::TestWithParam<JudgeCase> {};

TEST_P(JudgeListeners, OursOnlyWhenTheTreeHoldsEverySocket) {
  EXPECT_EQ(judge_listeners(GetParam().listeners, tree), GetParam().expected);
}

// No process id, no program name and no sign of another user: nothing is known of the holder. With
// the last field true the same listener is judged foreign.
const Listener hidden{std::nullopt, "", false};

// For a stranger the detail is "pid 977 nc", and without a program name just "pid 977", with no
// blank at the end.
INSTANTIATE_TEST_SUITE_P(
    Cases, JudgeListeners,
    ::testing::Values(
        JudgeCase{"the_backend_itself", {{backend, "velkin-backend"}}, {ListenerVerdict::ours, ""}},
        JudgeCase{"a_child_of_the_backend", {{grandchild, "python3"}}, {ListenerVerdict::ours, ""}},
        JudgeCase{"a_stranger", {{stranger, "nc"}}, {ListenerVerdict::foreign, "pid 977 nc"}},
        JudgeCase{
            "a_stranger_without_a_name", {{stranger, ""}}, {ListenerVerdict::foreign, "pid 977"}},
        JudgeCase{
            "nobody_listens", {}, {ListenerVerdict::unknown, "no listening socket is seen there"}},
        JudgeCase{
            "a_hidden_holder", {hidden}, {ListenerVerdict::unknown, "its process cannot be seen"}},
        JudgeCase{"another_users_hidden_program",
                  {{std::nullopt, "", true}},
                  {ListenerVerdict::foreign, "a program of another user"}},
        // Sockets that share the port share its connections: one stranger
        // among them is enough to get a page of his.
        JudgeCase{"ours_beside_a_stranger",
                  {{backend, "velkin-backend"}, {stranger, "nc"}},
                  {ListenerVerdict::foreign, "pid 977 nc"}},
        JudgeCase{"ours_beside_a_hidden_one",
                  {{child, "worker"}, hidden},
                  {ListenerVerdict::unknown, "its process cannot be seen"}},
        JudgeCase{"a_stranger_beats_a_hidden_one",
                  {hidden, {stranger, "nc"}},
                  {ListenerVerdict::foreign, "pid 977 nc"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(JudgeListeners, NoTreeMakesEveryHolderAStranger) {
  // An empty tree holds not even the backend's own id 4100, so a tree that could not be read never
  // leads to ours.
  EXPECT_EQ(judge_listeners({{backend, "velkin-backend"}}, {}).kind, ListenerVerdict::foreign);
}

}  // namespace
}  // namespace corvel
