#pragma once
// One line of the command file, carried out on every live view whose
// document's address starts with its "view":
//   {"op":"web_message","view":p,"source":address,"json":text}
//   {"op":"new_window","view":p,"uri":address,"user":true}
//   {"op":"download","view":p,"uri":address,"name":"report.csv"}
//   {"op":"navigate","view":p,"uri":address}
//   {"op":"context_menu","view":p,"target":"page"|"link"|"image"|"selection"|"editable",
//    "link":address,"misspelt":true,"select":label}

#include <string>

namespace corvel::webview2_double {

void run_command(const std::string& line);

}  // namespace corvel::webview2_double
