// Reasons that quote a leaf file: values and library messages shown shortened and cleaned.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace app {

// At most `most` bytes of text from a file or a library, shown in a reason: cut on a UTF-8
// character boundary, "..." when cut, control characters as '?', so a long or hostile value
// can neither flood nor garble the one line of an error.
std::string Shown(std::string_view text, size_t most);
// A library's reason for refusing a file: its first line, shortened.
std::string LibraryReason(const std::string& text);
// A value from the file in quotes, shortened.
std::string Quoted(std::string_view value);

}  // namespace app
