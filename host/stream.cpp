// File streams.
#include "host/stream.h"

namespace host {

// Appends each string to the end of the bytes and reads from a separate position, so strings come
// back in the order written. Writing never moves the read position.
bool FileStream::WriteString(const std::string& text) {
  if (text.size() > MAX_STRING_BYTES) return false;
  const auto size = static_cast<uint32_t>(text.size());
  for (int shift = 0; shift < 32; shift += 8) bytes_.push_back(static_cast<uint8_t>(size >> shift));
  bytes_.insert(bytes_.end(), text.begin(), text.end());
  return true;
}

bool FileStream::ReadString(std::string* text) {
  if (bytes_.size() - position_ < 4 || position_ > bytes_.size()) return false;
  uint32_t size = 0;
  for (int i = 0; i < 4; ++i) size |= static_cast<uint32_t>(bytes_[position_ + i]) << (8 * i);
  // Subtracting what is already read, rather than adding to the size, keeps the check from
  // overflowing. The position moves only after both checks pass.
  if (size > MAX_STRING_BYTES || bytes_.size() - position_ - 4 < size) return false;
  const auto* begin = reinterpret_cast<const char*>(bytes_.data() + position_ + 4);
  text->assign(begin, size);
  position_ += 4 + size;
  return true;
}

}  // namespace host
