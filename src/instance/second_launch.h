#pragma once
// What the running instance does when the program is launched again: bring
// its window forward.

#include <string>
#include <vector>

#include "shell/shell.h"

namespace corvel {

// On the event-loop thread. The main window if it exists (even while still
// hidden), else the loading window, leaves the minimised state and takes the
// focus, given first the launch's activation token where it brought one; a
// hidden window stays hidden. The arguments and the directory of the launch
// are not used.
void on_second_launch(const shell::AppHandle& app, std::vector<std::string> args, std::string cwd,
                      std::string activation_token);

}  // namespace corvel
