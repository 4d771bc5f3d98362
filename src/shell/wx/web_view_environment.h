#pragma once

namespace corvel::shell::wx {

// Adjusts the process environment for the system web view; before the
// toolkit starts.
void prepare_web_view_environment();

}  // namespace corvel::shell::wx
