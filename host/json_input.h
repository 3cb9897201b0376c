// The one reader of JSON that users and peers hand in (presets, the editor's request bodies,
// resource files), and the one way a message quotes what they gave.
//
// Beyond well-formed JSON it refuses what nlohmann would take without a word: nesting deeper
// than JSON_MAX_DEPTH arrays and objects (recursive code further on, a dump or a copy, would
// overflow the stack) and a key given twice in one object (the library keeps the last one).
// Both are caught while parsing, never by walking the value afterwards.
#pragma once

#include <cstddef>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace host {

// The deepest nesting of arrays and objects a JSON input may have; a scalar alone is depth 0,
// [1] depth 1.
constexpr size_t JSON_MAX_DEPTH = 64;

// Why a JSON input was refused.
enum class JsonFailure {
  None,
  NotJson,       // not well-formed (the library's reason)
  TooDeep,       // arrays and objects nested deeper than JSON_MAX_DEPTH
  DuplicateKey,  // a key given twice in one object
};

// Where each value and each key of a parsed text starts, as byte offsets by JSON pointer
// ("" for the root, "/parameters/BRANCH_LEVELS"); for a reader that reports places after the
// parse.
struct JsonPlaces {
  std::map<std::string, size_t> values;
  std::map<std::string, size_t> keys;
};

// A key as one token of a JSON pointer: "~" as "~0", "/" as "~1".
std::string JsonPointerToken(std::string_view key);

// Parses `text` into `document`. On a refusal `document` is left as it was and `error` reads
// "<origin>:<line>:<col>: <reason>", the place being the offending byte:
//   "tree.json:3:5: key \"BRANCH_LEVELS\" given twice"
//   "request:1:65: nested deeper than 64 arrays and objects"
//   "tree.json:2:22: not valid JSON: ..."  (host::JsonErrorMessage)
// `places`, when given, is filled with the start of every value and key. Never throws but for
// allocation failure. Instantiated for nlohmann::json and nlohmann::ordered_json.
template <class Json>
JsonFailure ParseJsonInput(std::string_view text, std::string_view origin, Json* document,
                           std::string* error, JsonPlaces* places = nullptr);

// Whether `text` is UTF-8 (no overlong forms, surrogates or code points past U+10FFFF): the
// only text a JSON string holds.
bool IsUtf8(std::string_view text);

// At most the first JSON_QUOTE_LENGTH bytes of a value as JSON text, cut on a character's
// start and followed by "…" when cut: how a message shows what it was given ("BRANCH_LEVELS
// takes a whole number ..., not [[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[…"). It writes no more
// than that however large or deep the value is, and escapes as JSON does, so a string is
// quoted and its control characters are escaped.
constexpr size_t JSON_QUOTE_LENGTH = 40;
std::string QuoteJson(const nlohmann::json& value);
std::string QuoteJson(const nlohmann::ordered_json& value);
// A text quoted as a JSON string the same way: QuoteJson(nlohmann::json(text)). Bytes that are
// not UTF-8 show as U+FFFD.
std::string QuoteText(std::string_view text);

}  // namespace host
