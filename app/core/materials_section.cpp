// The materials section of a preset.
#include "app/core/materials_section.h"

#include <cmath>
#include <string_view>

#include "app/materials/color.h"
#include "app/materials/materials.h"
#include "host/json_input.h"

namespace app {
namespace {

using host::QuoteJson;
using host::QuoteText;
using nlohmann::json;

// A name's position is the number of its BarkPattern: ReadBark casts the index to the enum and
// MaterialsJson indexes with the enum, so the two orders must change together.
constexpr std::string_view PATTERN_NAMES[] = {"furrowed", "smooth", "birch", "plated", "fibrous"};
// Tied to LeafShape by position in the same way, through ReadLeaf and MaterialsJson.
constexpr std::string_view SHAPE_NAMES[] = {"broadleaf", "needles"};

// Gives 0 to 15, or -1 for a character that is no hex digit, which ReadColor tests before it
// accepts the pair.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool ReadColor(const json& j, const std::string& key, std::array<float, 3>* color,
               std::string* error) {
  // A value that is not a string becomes empty text, which fails the length test below, so one
  // message covers both mistakes.
  const std::string text = j.is_string() ? j.get<std::string>() : std::string();
  bool ok = text.size() == 7 && text[0] == '#';
  std::array<float, 3> read{};
  // Testing `ok` first keeps a text of the wrong length from being indexed. In "#6b5440" the first
  // pair is 6 and 11, so 6 * 16 + 11 = 107, stored as 107 / 255, about 0.42.
  for (int k = 0; ok && k < 3; ++k) {
    const int high = HexDigit(text[1 + 2 * k]), low = HexDigit(text[2 + 2 * k]);
    ok = high >= 0 && low >= 0;
    read[k] = static_cast<float>(high * 16 + low) / 255.0f;
  }
  if (!ok) {
    *error = key + " takes a colour as \"#rrggbb\", not " + QuoteJson(j);
    return false;
  }
  *color = read;
  return true;
}

// One of `names`, as its index.
template <size_t N>
bool ReadName(const json& j, const std::string& key, const std::string_view (&names)[N], int* index,
              std::string* error) {
  // The string test sits in the loop condition, so any other JSON type skips the loop and falls
  // through to the message.
  for (size_t i = 0; i < N && j.is_string(); ++i) {
    if (j.get<std::string>() == names[i]) {
      *index = static_cast<int>(i);
      return true;
    }
  }
  *error = key + " takes ";
  // With five names the first three are followed by a comma, the fourth by " or " and the last by
  // nothing.
  for (size_t i = 0; i < N; ++i) {
    *error += std::string(names[i]) + (i + 2 < N ? ", " : i + 2 == N ? " or " : "");
  }
  *error += ", not " + QuoteJson(j);
  return false;
}

bool ReadTexture(const json& j, const std::string& key, std::string* texture, std::string* error) {
  if (!j.is_string() || j.get<std::string>().empty()) {
    *error = key + " takes the name of a PNG or JPEG file, not " + QuoteJson(j);
    return false;
  }
  *texture = j.get<std::string>();
  return true;
}

bool ReadRepeat(const json& j, const std::string& key, int* repeat, std::string* error) {
  // The limit is tested on the 64-bit value before it is narrowed to int, as 4294967299 narrowed
  // first would become 3. A number written as 3.0 is a float to the JSON library and is refused.
  const bool whole = j.is_number_integer() && (j.is_number_unsigned() || j.get<int64_t>() >= 0) &&
                     j.get<uint64_t>() <= static_cast<uint64_t>(BARK_REPEAT_LIMIT);
  if (!whole) {
    *error = key + " takes a whole number from 0 (worked out from the trunk) to " +
             std::to_string(BARK_REPEAT_LIMIT) + ", not " + QuoteJson(j);
    return false;
  }
  *repeat = j.get<int>();
  return true;
}

// An object whose keys are all among `known`, which the message lists.
bool CheckObject(const json& j, const std::string& key,
                 std::initializer_list<std::string_view> known, std::string* error) {
  std::string listed;
  for (std::string_view k : known)
    listed += (listed.empty() ? "\"" : ", \"") + std::string(k) + "\"";
  if (!j.is_object()) {
    *error = key + " must be an object of " + listed + ", not " + QuoteJson(j);
    return false;
  }
  // Without this check a misspelt key would be passed over and its default used with no word to
  // the user.
  for (const auto& [name, value] : j.items()) {
    bool found = false;
    for (std::string_view k : known) found = found || name == k;
    if (!found) {
      *error = "unknown key " + QuoteText(name) + " in " + key + "; it has " + listed;
      return false;
    }
  }
  return true;
}

// A key left out keeps the field as it came in. A failure may leave `bark` half filled, which does
// no harm because MaterialsFromJson passes a local copy.
bool ReadBark(const json& j, BarkLook* bark, std::string* error) {
  const std::string at = "materials.bark";
  if (!CheckObject(j, at, {"color", "pattern", "texture", "repeat"}, error)) return false;
  if (auto f = j.find("color");
      f != j.end() && !ReadColor(*f, at + ".color", &bark->color, error)) {
    return false;
  }
  if (auto f = j.find("pattern"); f != j.end()) {
    int pattern = 0;
    if (!ReadName(*f, at + ".pattern", PATTERN_NAMES, &pattern, error)) return false;
    bark->pattern = static_cast<BarkPattern>(pattern);
  }
  if (auto f = j.find("texture");
      f != j.end() && !ReadTexture(*f, at + ".texture", &bark->texture, error)) {
    return false;
  }
  if (auto f = j.find("repeat");
      f != j.end() && !ReadRepeat(*f, at + ".repeat", &bark->repeat, error)) {
    return false;
  }
  return true;
}

// Works as ReadBark does, including the half-filled result on failure.
bool ReadLeaf(const json& j, LeafLook* leaf, std::string* error) {
  const std::string at = "materials.leaf";
  if (!CheckObject(j, at, {"color", "shape", "texture"}, error)) return false;
  if (auto f = j.find("color");
      f != j.end() && !ReadColor(*f, at + ".color", &leaf->color, error)) {
    return false;
  }
  if (auto f = j.find("shape"); f != j.end()) {
    int shape = 0;
    if (!ReadName(*f, at + ".shape", SHAPE_NAMES, &shape, error)) return false;
    leaf->shape = static_cast<LeafShape>(shape);
  }
  if (auto f = j.find("texture");
      f != j.end() && !ReadTexture(*f, at + ".texture", &leaf->texture, error)) {
    return false;
  }
  return true;
}

}  // namespace

std::string ColorText(const std::array<float, 3>& color) {
  constexpr char DIGITS[] = "0123456789abcdef";
  std::string text = "#";
  for (float c : EightBitColor(color)) {
    // Rounding matters because a float such as 107 / 255 times 255 may land just below 107, and
    // truncation would then give 106. The high and low four bits index DIGITS: 107 gives 6 and 11,
    // "6b". A component must lie within 0 to 1 for those indices to stay in the table.
    const long byte = std::lround(static_cast<double>(c) * 255.0);
    text += DIGITS[byte >> 4];
    text += DIGITS[byte & 15];
  }
  return text;
}

// Reads into a fresh MaterialLooks, so a failure leaves `looks` untouched and a success replaces
// all of it: a section without "leaf" sets the leaf back to its defaults.
bool MaterialsFromJson(const json& section, MaterialLooks* looks, std::string* error) {
  MaterialLooks read;
  if (!CheckObject(section, "materials", {"bark", "leaf"}, error)) return false;
  if (auto f = section.find("bark"); f != section.end() && !ReadBark(*f, &read.bark, error)) {
    return false;
  }
  if (auto f = section.find("leaf"); f != section.end() && !ReadLeaf(*f, &read.leaf, error)) {
    return false;
  }
  *looks = std::move(read);
  return true;
}

nlohmann::ordered_json MaterialsJson(const MaterialLooks& looks) {
  nlohmann::ordered_json bark, leaf;
  bark["color"] = ColorText(looks.bark.color);
  bark["pattern"] = PATTERN_NAMES[static_cast<int>(looks.bark.pattern)];
  // An empty texture is left out because ReadTexture refuses an empty string, so writing it would
  // make a section that cannot be read back.
  if (!looks.bark.texture.empty()) bark["texture"] = looks.bark.texture;
  bark["repeat"] = looks.bark.repeat;
  leaf["color"] = ColorText(looks.leaf.color);
  leaf["shape"] = SHAPE_NAMES[static_cast<int>(looks.leaf.shape)];
  if (!looks.leaf.texture.empty()) leaf["texture"] = looks.leaf.texture;
  // The JSON library turns a list of pairs that each start with a string into an object, not an
  // array.
  return {{"bark", std::move(bark)}, {"leaf", std::move(leaf)}};
}

}  // namespace app
