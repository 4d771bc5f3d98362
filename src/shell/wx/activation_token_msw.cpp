#include "shell/wx/activation_token.h"

namespace corvel::shell::wx {

// Windows hands the right to come forward to the window a launch message
// goes to: there is no token to pass on.
void take_activation_token(wxFrame&, const std::string&) {}

}  // namespace corvel::shell::wx
