#pragma once
// What the kernel shows of processes in /proc, read without exceptions: a
// process that ends between the open and the read makes the read fail
// (ESRCH), which the standard streams' iterators report by throwing.

#include <optional>
#include <string>

namespace corvel::platform {

// The whole file, or nothing when it cannot be opened or read.
std::optional<std::string> read_proc_file(const std::string& path);

// The rest of an open file, or nothing when a read fails.
std::optional<std::string> read_rest(int fd);

}  // namespace corvel::platform
