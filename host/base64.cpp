// Base64 encoding and strict decoding.
#include "host/base64.h"

#include <array>
#include <cstdio>

namespace host {
namespace {

constexpr char DIGITS[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Each byte's digit value, or -1.
constexpr std::array<int8_t, 256> VALUES = [] {
  std::array<int8_t, 256> values{};
  // Filling first matters: the loop below sets just the 64 digits, and the decoder refuses what
  // still holds -1.
  values.fill(-1);
  // Stops before the terminating zero of DIGITS, which would otherwise pass as a digit of value
  // 64.
  for (int8_t i = 0; i < 64; ++i) values[static_cast<unsigned char>(DIGITS[i])] = i;
  return values;
}();

// "character 3 of 8 ('!')", or with the byte's number when it does not print.
std::string CharacterAt(std::string_view text, size_t i) {
  // Unsigned, so that a byte from 0x80 up prints as two hex digits and not as a sign-extended int.
  const auto c = static_cast<unsigned char>(text[i]);
  char shown[16];
  if (c >= 0x20 && c < 0x7f) {
    std::snprintf(shown, sizeof shown, "'%c'", c);
  } else {
    std::snprintf(shown, sizeof shown, "byte 0x%02X", c);
  }
  return "character " + std::to_string(i + 1) + " of " + std::to_string(text.size()) + " (" +
         shown + ")";
}

}  // namespace

void AppendBase64(const void* bytes, size_t size, std::string& text) {
  const auto* in = static_cast<const unsigned char*>(bytes);
  const size_t start = text.size();
  text.resize(start + Base64Size(size));
  // Taken after the resize, which may move the text's buffer.
  char* out = text.data() + start;
  size_t i = 0;
  for (; i + 3 <= size; i += 3, out += 4) {
    // Three bytes form 24 bits, the first byte highest: "Man" is 0x4D616E, which splits into 19,
    // 22, 5 and 46, written "TWFu".
    const uint32_t bits = uint32_t{in[i]} << 16 | uint32_t{in[i + 1]} << 8 | in[i + 2];
    out[0] = DIGITS[bits >> 18];
    out[1] = DIGITS[bits >> 12 & 63];
    out[2] = DIGITS[bits >> 6 & 63];
    out[3] = DIGITS[bits & 63];
  }
  // One or two bytes are left. The absent ones count as zero bits and their digits become '=': "M"
  // gives "TQ==", "Ma" gives "TWE=".
  if (i < size) {
    const bool two = size - i == 2;
    const uint32_t bits = uint32_t{in[i]} << 16 | (two ? uint32_t{in[i + 1]} << 8 : 0);
    out[0] = DIGITS[bits >> 18];
    out[1] = DIGITS[bits >> 12 & 63];
    out[2] = two ? DIGITS[bits >> 6 & 63] : '=';
    out[3] = '=';
  }
}

std::string EncodeBase64(const std::vector<uint8_t>& bytes) {
  std::string text;
  AppendBase64(bytes.data(), bytes.size(), text);
  return text;
}

bool DecodeBase64(std::string_view text, std::vector<uint8_t>* bytes, std::string* reason) {
  if (text.size() % 4 != 0) {
    *reason = "its length, " + std::to_string(text.size()) + " characters, is not a multiple of 4";
    return false;
  }
  // Counts two at most, so a third '=' stays among the digits and the loop below refuses it.
  size_t padding = 0;
  while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=') ++padding;
  const size_t digits = text.size() - padding;
  // The 2 covers a padded last group: 7 digits make 5 bytes, but 7 / 4 * 3 is only 3.
  bytes->reserve(bytes->size() + digits / 4 * 3 + 2);
  uint32_t bits = 0;  // the last `held` bits not yet in a byte
  int held = 0;
  for (size_t i = 0; i < digits; ++i) {
    const int8_t value = VALUES[static_cast<unsigned char>(text[i])];
    if (value < 0) {
      *reason = CharacterAt(text, i) +
                (text[i] == '=' ? " is padding, which may only end the text, in its last one or "
                                  "two places"
                                : " is not a base64 digit");
      return false;
    }
    // Over a group of four digits `held` ends at 6, 4, 2 and 0, so whole groups leave nothing
    // behind.
    bits = bits << 6 | static_cast<uint32_t>(value);
    held += 6;
    if (held >= 8) {
      held -= 8;
      bytes->push_back(static_cast<uint8_t>(bits >> held));
      // Drops the bits just written; left in, they would fail the check after the loop.
      bits &= (1u << held) - 1;
    }
  }
  // Two or four bits remain after a padded group. "TQ==" leaves 0000 and passes; "TR==" would give
  // the same byte but leaves 0001. Nonzero bits imply at least one digit, so digits - 1 cannot
  // wrap.
  if (bits != 0) {
    *reason = CharacterAt(text, digits - 1) + " has bits past the last byte that are not zero";
    return false;
  }
  return true;
}

}  // namespace host
