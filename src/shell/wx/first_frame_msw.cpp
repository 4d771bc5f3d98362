#include "shell/wx/first_frame.h"

namespace corvel::shell::wx {

// WebView2 draws through its own composition surface, which cannot be given
// to the frame before it is shown; the frame appears as Windows shows it.
void prepare_first_frame(wxFrame&, wxWebView&, std::function<void()> then) {
  then();
}

void drop_first_frame(wxFrame&) {}

}  // namespace corvel::shell::wx
