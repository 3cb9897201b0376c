// Checks of a leaf file's text made before a library parses it, for what the libraries cannot
// refuse themselves: JSON nested deeper than tinygltf's recursive reading can take, and OBJ
// faces with more corners than tinyobjloader's one-byte corner count holds.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace app {

// How deep a glTF leaf's JSON may nest arrays and objects. Real files nest about 10 levels;
// tinygltf walks `extras` recursively, so a file nested 200,000 deep would overflow the stack.
constexpr int LEAF_JSON_DEPTH_LIMIT = 64;

// The most corners of one OBJ face: tinyobjloader stores each face's corner count in a byte.
constexpr size_t LEAF_OBJ_CORNER_LIMIT = 255;

// The byte offset in `json` of the bracket that opens its level `limit` + 1 of arrays and
// objects, or nullopt when it never nests that deep. Brackets inside strings (escapes
// included) do not count. The text need not be valid JSON: a parser that stops at its first
// error nests no deeper than this scan finds. Never recursive.
std::optional<size_t> JsonTooDeepAt(std::string_view json, int limit);

// An OBJ face line and its number of corners.
struct ObjFace {
  size_t line = 0;  // from 1
  size_t corners = 0;
};

// The first `f` line of OBJ text with more than `limit` corners, or nullopt. Lines and corners
// are told apart as tinyobjloader does: a line ends at \n, \r or \r\n (no `\` continuation)
// and its text at a NUL; corners are separated by spaces and tabs.
std::optional<ObjFace> FirstObjFaceOver(std::string_view obj, size_t limit);

}  // namespace app
