/*
 * Makes foreign text fit for a one-line error: LibraryReason and Quoted both pass through Shown,
 * with limits of 160 and 40 bytes.
 */
#include "app/core/leaf_reasons.h"

namespace app {

std::string Shown(std::string_view text, size_t most) {
  const bool cut = text.size() > most;
  if (cut) {
    // text[end] is the first byte dropped; while it continues a UTF-8 character, the cut moves
    // back to that character's start.
    size_t end = most;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    text = text.substr(0, end);
  }
  std::string shown;
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    shown += u < 0x20 || u == 0x7F ? '?' : c;
  }
  return cut ? shown + "..." : shown;
}

std::string LibraryReason(const std::string& text) {
  return Shown(std::string_view(text).substr(0, text.find('\n')), 160);
}

std::string Quoted(std::string_view value) {
  return "\"" + Shown(value, 40) + "\"";
}

}  // namespace app
