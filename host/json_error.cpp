// The one way a JSON text that does not parse is reported.
#include "host/json_error.h"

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
  return message + ": not valid JSON: " + PrintableAscii(LibraryReason(e.what()));
}

}  // namespace host
