// Where a byte offset lies in a text.
#include "host/text_location.h"

#include <algorithm>

namespace host {

// Counts the newlines before the offset, clamped to the text's end, and measures the column in
// bytes from the last one.
std::string TextLocation(std::string_view text, size_t offset) {
  offset = std::min(offset, text.size());
  const size_t line = 1 + std::count(text.begin(), text.begin() + offset, '\n');
  // Searching from one byte back leaves a newline on the line it ends: in "ab\ncd", offset 2 is
  // 1:3 and offset 4 is 2:2.
  const size_t lineStart = text.rfind('\n', offset == 0 ? 0 : offset - 1);
  const size_t column =
      (lineStart == std::string_view::npos || offset == 0) ? offset + 1 : offset - lineStart;
  return std::to_string(line) + ":" + std::to_string(column);
}

}  // namespace host
