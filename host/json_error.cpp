// The one way a JSON text that does not parse is reported.
#include "host/json_error.h"

#include "host/json_input.h"
#include "host/text_location.h"

namespace host {
namespace {

// The library's message without its "[json.exception...] " tag, and for a parse error without
// the "parse error at line 2, column 22: " our place replaces.
std::string_view LibraryReason(std::string_view what) {
  if (const size_t tag = what.find("] "); tag != std::string_view::npos) {
    what.remove_prefix(tag + 2);
  }
  if (what.starts_with("parse error")) {
    if (const size_t colon = what.find(": "); colon != std::string_view::npos) {
      what.remove_prefix(colon + 2);
    }
  }
  return what;
}

// A message may end on a terminal or in JSON, which takes only UTF-8.
std::string PrintableAscii(std::string_view text) {
  constexpr char HEX[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  for (const unsigned char c : text) {
    if (c >= 0x20 && c < 0x7f) {
      out += static_cast<char>(c);
    } else {
      out += {'\\', 'x', HEX[c >> 4], HEX[c & 15]};
    }
  }
  return out;
}

// The reason as printable ASCII. The token the library quotes at the end ("last read: '...'")
// can be a whole string of the input: only its last JSON_QUOTE_LENGTH bytes are kept, where the
// parse broke.
std::string ShownReason(std::string_view reason) {
  constexpr std::string_view LAST_READ = "last read: '";
  const size_t lead = reason.find(LAST_READ);
  if (lead == std::string_view::npos || !reason.ends_with('\'')) return PrintableAscii(reason);
  const size_t tokenAt = lead + LAST_READ.size();
  std::string_view token = reason.substr(tokenAt, reason.size() - 1 - tokenAt);
  if (token.size() <= JSON_QUOTE_LENGTH) return PrintableAscii(reason);
  size_t cut = token.size() - JSON_QUOTE_LENGTH;
  while (cut < token.size() && (static_cast<unsigned char>(token[cut]) & 0xC0) == 0x80) ++cut;
  return PrintableAscii(reason.substr(0, tokenAt)) + "…" + PrintableAscii(token.substr(cut)) + "'";
}

}  // namespace

std::string JsonErrorMessage(std::string_view origin, std::string_view text,
                             const nlohmann::json::exception& e, std::optional<size_t> offset) {
  if (!offset) {
    if (const auto* parse = dynamic_cast<const nlohmann::json::parse_error*>(&e)) {
      // The library counts the bytes read, the offending one included.
      offset = parse->byte == 0 ? 0 : parse->byte - 1;
    }
  }
  std::string message(origin);
  if (offset) message += ":" + TextLocation(text, *offset);
  return message + ": not valid JSON: " + ShownReason(LibraryReason(e.what()));
}

}  // namespace host
