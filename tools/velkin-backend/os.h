#pragma once
// The few things the stand-in does that differ between Linux and Windows.

#include <optional>

#include <httplib.h>

namespace velkin {

// This process's id.
int own_pid();

// Starts a long-lived child process (it sleeps for a day or more); its id.
std::optional<int> spawn_grandchild();

// Ends this process by `signal`, leaving no core file; exits 125 if the
// signal does not end it.
[[noreturn]] void end_by_signal(int signal);

// Socket options before binding: a port another program holds stays busy.
void set_listen_options(socket_t sock);

}  // namespace velkin
