// The one way a JSON text that does not parse is reported: "origin:line:col: reason".
#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace host {

// The message for `e`, thrown while parsing `text` (named `origin`):
//   "tree.json:2:22: not valid JSON: syntax error while parsing object key - unexpected ','"
// The place is the byte the parser stopped at, or `offset` when given; an error the library
// does not place (a number beyond a double, "1e999") without an `offset` reads
// "tree.json: not valid JSON: number overflow parsing '1e999'". The reason is the library's
// message without its "[json.exception.parse_error.101] parse error at line 2, column 22: "
// lead, with the bytes outside printable ASCII it may quote from the input escaped ("\xff"),
// and of the token it quotes last ("last read: '...'") only the last JSON_QUOTE_LENGTH bytes,
// after a "…".
std::string JsonErrorMessage(std::string_view origin, std::string_view text,
                             const nlohmann::json::exception& e,
                             std::optional<size_t> offset = std::nullopt);

}  // namespace host
