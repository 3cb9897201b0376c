// Tests of the image files: PNGs written and read back, bad images refused.
#include "app/materials/image.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "tests/materials/scratch_folder.h"

namespace app {
namespace {

// Writes images to PNG files and reads them back, then does the same in memory with encoded bytes.
// The file tests work inside the fixture's per-test folder, while the decoding test needs no disk.
// Gradient supplies pixels that differ by position, so swapped rows, columns or channels would
// show up in the comparison.
class ImageFiles : public ScratchFolder {};

Image Gradient(int width, int height) {
  Image image;
  image.width = width, image.height = height;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // At 80 by 60 the first two channels stay below 256 (79 * 3 = 237, 59 * 4 = 236); the
      // product passes it and needs the mask.
      image.pixels.push_back(static_cast<uint8_t>(x * 3));
      image.pixels.push_back(static_cast<uint8_t>(y * 4));
      image.pixels.push_back(static_cast<uint8_t>((x * y) & 0xFF));
    }
  }
  return image;
}

TEST_F(ImageFiles, PngRoundTrips) {
  const Image image = Gradient(80, 60);
  const auto path = folder / "tree.png";
  std::string error;
  ASSERT_TRUE(WritePng(image, path, &error)) << error;
  std::ifstream in(path, std::ios::binary);
  char signature[8] = {};
  in.read(signature, 8);
  EXPECT_EQ(std::string(signature, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  Image read;
  ASSERT_TRUE(ReadPng(path, &read, &error)) << error;
  EXPECT_EQ(read.width, 80);
  EXPECT_EQ(read.height, 60);
  EXPECT_EQ(read.pixels, image.pixels);
}

TEST_F(ImageFiles, RefusesAnImageWhoseBytesDoNotMatchItsSize) {
  Image image;
  image.width = 4, image.height = 4;
  // Sixteen pixels cannot be held in 10 bytes, at any channel count.
  image.pixels.resize(10);
  std::string error;
  EXPECT_FALSE(WritePng(image, folder / "bad.png", &error));
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(std::filesystem::exists(folder / "bad.png"));
}

TEST_F(ImageFiles, ReadingAMissingOrBrokenFileFails) {
  std::string error;
  Image read;
  EXPECT_FALSE(ReadPng(folder / "missing.png", &read, &error));
  // The temporary stream closes at the end of this statement, so the text is on disk before
  // ReadPng opens it.
  std::ofstream(folder / "broken.png") << "not a png";
  EXPECT_FALSE(ReadPng(folder / "broken.png", &read, &error));
  EXPECT_FALSE(error.empty());
}

TEST(DecodeImage, KeepsTheEncodedPixelsAndChannels) {
  Image image = Gradient(5, 3);
  std::string bytes, error;
  ASSERT_TRUE(EncodePng(image, &bytes, &error)) << error;
  EXPECT_EQ(ImageMimeType(bytes), "image/png");
  Image decoded;
  // Zero keeps the stored channels, here 3; the later 4 asks for alpha as well, giving 60 bytes.
  ASSERT_TRUE(DecodeImage(bytes, 0, &decoded, &error)) << error;
  EXPECT_EQ(decoded.channels, 3);
  EXPECT_EQ(decoded.pixels, image.pixels);
  ASSERT_TRUE(DecodeImage(bytes, 4, &decoded, &error)) << error;
  EXPECT_EQ(decoded.channels, 4);
  EXPECT_EQ(decoded.pixels.size(), 5u * 3 * 4);
}

}  // namespace
}  // namespace app
