// File streams: the bytes a module reads and writes with the scene, one string at a time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace host {

// A stream over bytes in memory. Strings are stored as a little-endian uint32 byte count
// followed by the UTF-8 bytes. A read that would run past the end fails and moves nothing.
class FileStream {
 public:
  static constexpr uint32_t MAX_STRING_BYTES = 64u << 20;

  FileStream() = default;
  explicit FileStream(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}

  bool WriteString(const std::string& text);
  bool ReadString(std::string* text);

  const std::vector<uint8_t>& Bytes() const { return bytes_; }
  size_t Position() const { return position_; }
  bool AtEnd() const { return position_ >= bytes_.size(); }

 private:
  std::vector<uint8_t> bytes_;
  size_t position_ = 0;
};

}  // namespace host
