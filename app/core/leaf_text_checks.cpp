// Scans of a leaf file's text before its library reads it: JSON depth, OBJ face corners.
#include "app/core/leaf_text_checks.h"

namespace app {
namespace {

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

// The number of corners of an OBJ line's text if it is a face (`f` and a blank), else 0.
size_t FaceCorners(std::string_view line) {
  size_t i = 0;
  while (i < line.size() && IsBlank(line[i])) ++i;
  if (i + 1 >= line.size() || line[i] != 'f' || !IsBlank(line[i + 1])) return 0;
  size_t corners = 0;
  for (i += 2; i < line.size();) {
    while (i < line.size() && IsBlank(line[i])) ++i;
    if (i == line.size()) break;
    ++corners;
    while (i < line.size() && !IsBlank(line[i])) ++i;
  }
  return corners;
}

}  // namespace

std::optional<size_t> JsonTooDeepAt(std::string_view json, int limit) {
  int depth = 0;
  bool inString = false;
  for (size_t i = 0; i < json.size(); ++i) {
    const char c = json[i];
    if (inString) {
      if (c == '\\') {
        ++i;  // the escaped character, a quote or a backslash among them
      } else if (c == '"') {
        inString = false;
      }
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return i;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return std::nullopt;
}

std::optional<ObjFace> FirstObjFaceOver(std::string_view obj, size_t limit) {
  size_t line = 0;
  for (size_t start = 0; start < obj.size();) {
    ++line;
    size_t end = obj.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = obj.size();
    // The library reads a line as a C string: its text ends at a NUL.
    std::string_view text = obj.substr(start, end - start);
    text = text.substr(0, text.find('\0'));
    if (const size_t corners = FaceCorners(text); corners > limit) return ObjFace{line, corners};
    start = end + (obj.compare(end, 2, "\r\n") == 0 ? 2 : 1);
  }
  return std::nullopt;
}

}  // namespace app
