#pragma once
// The backend tree of the stop's tests on Linux, as a shell script.

namespace corvel::test {

// A backend that starts three kinds of descendants and then waits:
// a child in its process group, a child in a session of its own (found only
// by parent id) and an orphan left in its group (found only by group).
inline constexpr const char* kTreeScript = R"(#!/bin/sh
sleep 1000 &
echo $! > child.pid
setsid sleep 1000 &
echo $! > session.pid
sh -c 'sleep 1000 & echo $! > orphan.pid'
echo $$ > backend.pid
wait
)";

}  // namespace corvel::test
