#pragma once
// Text of HTTP headers as the web view hands it over. WebKitGTK reads each
// byte a server sent in a header as one Latin-1 character and gives the
// header to us as UTF-8 of that text, so a name the server wrote in UTF-8
// arrives garbled ("月" as "æ" and two control characters).

#include <string>
#include <string_view>

namespace corvel::shell {

// The bytes the server sent, from text made as above. Text that cannot have
// been made so (a character beyond U+00FF, or not UTF-8) is returned as it is.
std::string header_bytes(std::string_view text);

// A file name from a header's bytes, as browsers read it: UTF-8 when the
// bytes are well-formed UTF-8, else each byte as a Latin-1 character.
std::string header_file_name(std::string_view bytes);

}  // namespace corvel::shell
