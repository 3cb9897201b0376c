// Fuzzes FileStream::ReadString over arbitrary bytes: reads until one fails, then checks that
// writing the strings back gives the bytes that were read.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/check.h"
#include "host/stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  host::FileStream stream(std::vector<uint8_t>(data, data + size));
  host::FileStream rewritten;
  std::string text;
  for (;;) {
    const size_t before = stream.Position();
    if (!stream.ReadString(&text)) {
      // The position must stay at the end of the last good string, because the size check after
      // the loop relies on it.
      FUZZ_CHECK(stream.Position() == before, "a failed read moved the stream");
      break;
    }
    FUZZ_CHECK(text.size() <= host::FileStream::MAX_STRING_BYTES, "string over the limit");
    // A string is four bytes of length and then its text, so "abc" takes 7. Each success moves at
    // least 4 bytes on, which ends the loop.
    FUZZ_CHECK(stream.Position() == before + 4 + text.size(), "read moved by the wrong count");
    FUZZ_CHECK(stream.Position() <= size, "read past the end");
    FUZZ_CHECK(rewritten.WriteString(text), "a string just read cannot be written");
  }
  const std::vector<uint8_t>& bytes = rewritten.Bytes();
  // Comes before the comparison, which reads bytes.size() bytes from `data` and so must not exceed
  // the part read.
  FUZZ_CHECK(bytes.size() == stream.Position(), "rewritten size differs from what was read");
  FUZZ_CHECK(std::equal(bytes.begin(), bytes.end(), data), "rewritten bytes differ");
  return 0;
}
