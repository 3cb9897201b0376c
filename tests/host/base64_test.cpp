// Tests of base64: the RFC's vectors, round trips of every length and byte, pieces that encode
// on their own, and the refusals of text no encoder writes, each with its reason.
#include "host/base64.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace host {
namespace {

std::vector<uint8_t> BytesOf(std::string_view text) {
  return {text.begin(), text.end()};
}

TEST(Base64, EncodesTheVectorsOfRfc4648) {
  const std::pair<const char*, const char*> vectors[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
  };
  for (const auto& [bytes, text] : vectors) {
    EXPECT_EQ(EncodeBase64(BytesOf(bytes)), text) << bytes;
    std::vector<uint8_t> decoded;
    std::string reason;
    EXPECT_TRUE(DecodeBase64(text, &decoded, &reason)) << text << ": " << reason;
    EXPECT_EQ(decoded, BytesOf(bytes)) << text;
  }
}

TEST(Base64, RoundTripsEveryLengthAndByte) {
  std::vector<uint8_t> bytes;
  for (int i = 0; i < 300; ++i) {
    const std::string text = EncodeBase64(bytes);
    EXPECT_EQ(text.size(), Base64Size(bytes.size()));
    std::vector<uint8_t> decoded = {7};  // decoding appends
    std::string reason;
    ASSERT_TRUE(DecodeBase64(text, &decoded, &reason)) << i << ": " << reason;
    decoded.erase(decoded.begin());
    ASSERT_EQ(decoded, bytes) << i;
    bytes.push_back(static_cast<uint8_t>(i * 181 + 7));
  }
}

// Blocks of a multiple of 3 bytes, encoded one after the other, give the text of the whole.
TEST(Base64, PiecesOfThreeBytesJoinToTheWhole) {
  std::vector<uint8_t> bytes(100);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(255 - 3 * i);
  for (const size_t piece : {size_t{3}, size_t{6}, size_t{99}}) {
    std::string text = "prefix";
    for (size_t at = 0; at < bytes.size(); at += piece) {
      AppendBase64(bytes.data() + at, std::min(piece, bytes.size() - at), text);
    }
    EXPECT_EQ(text, "prefix" + EncodeBase64(bytes)) << piece;
  }
}

TEST(Base64, RefusesTextNoEncoderWritesWithAReason) {
  struct Case {
    std::string_view text;
    const char* reason;
  };
  const Case cases[] = {
      {"Zm9", "its length, 3 characters, is not a multiple of 4"},
      {"Zm9vY", "its length, 5 characters, is not a multiple of 4"},
      {"Zm9!", "character 4 of 4 ('!') is not a base64 digit"},
      {"Zm 9", "character 3 of 4 (' ') is not a base64 digit"},
      {"Zm\n9", "character 3 of 4 (byte 0x0A) is not a base64 digit"},
      {std::string_view("Zm\0v", 4), "character 3 of 4 (byte 0x00) is not a base64 digit"},
      {"Zm9-", "character 4 of 4 ('-') is not a base64 digit"},  // the URL alphabet's
      // Padding inside the text, as when two encoded pieces are joined.
      {"Zg==Zg==", "character 3 of 8 ('=') is padding, which may only end the text"},
      {"Zg=A", "character 3 of 4 ('=') is padding"},
      {"Z===", "character 2 of 4 ('=') is padding"},
      {"====", "character 1 of 4 ('=') is padding"},
      {"Zm9vYg==Zm9v", "character 7 of 12 ('=') is padding"},
      // Bits past the last byte.
      {"Zh==", "character 2 of 4 ('h') has bits past the last byte that are not zero"},
      {"Zm9=", "character 3 of 4 ('9') has bits past the last byte that are not zero"},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes;
    std::string reason;
    EXPECT_FALSE(DecodeBase64(c.text, &bytes, &reason)) << c.text;
    EXPECT_NE(reason.find(c.reason), std::string::npos) << c.text << ": " << reason;
  }
}

}  // namespace
}  // namespace host
