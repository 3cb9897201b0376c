// Base64 (RFC 4648: the standard alphabet, padded with '='): encoding, and a strict decoding that
// says why it refuses a text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace host {

// The length of the base64 text of `size` bytes.
constexpr size_t Base64Size(size_t size) {
  return (size + 2) / 3 * 4;
}

// Appends the base64 text of bytes[0, size) to `text`, padded to a multiple of 4 characters.
// The pieces of a longer run of bytes encode on their own when each but the last holds a
// multiple of 3 bytes: their texts, joined, are the text of the whole.
void AppendBase64(const void* bytes, size_t size, std::string& text);

// The base64 text of `bytes`.
std::string EncodeBase64(const std::vector<uint8_t>& bytes);

// Appends the bytes of `text` to `bytes`. False, with `bytes` in an unspecified state and the
// first fault in `reason`, for text no encoder writes: a length that is not a multiple of 4, a
// character outside the alphabet, a '=' anywhere but in the last one or two places, or a last
// digit whose bits past the last byte are not zero.
bool DecodeBase64(std::string_view text, std::vector<uint8_t>* bytes, std::string* reason);

}  // namespace host
