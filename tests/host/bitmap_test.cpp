// Tests of bitmap loading: the shipped icon, a hand-made TIFF round trip, and bad files.
#include "host/bitmap.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

namespace host {
namespace {

namespace fs = std::filesystem;

// A baseline little-endian TIFF: width × height, 8-bit RGBA with associated alpha, one
// uncompressed strip; pixels first, then the bits-per-sample array and the directory.
std::string TinyTiff(uint16_t width, uint16_t height, const std::vector<uint8_t>& rgba) {
  std::string out;
  // Low byte first, whatever the byte order of the machine running the test; u32 builds on it by
  // writing the low half first.
  auto u16 = [&out](uint32_t v) {
    out += char(v & 0xff);
    out += char((v >> 8) & 0xff);
  };
  auto u32 = [&](uint32_t v) {
    u16(v & 0xffff);
    u16(v >> 16);
  };
  // The header takes 8 bytes: the two-letter byte order mark, the 16-bit 42 and the 32-bit offset
  // of the directory.
  const uint32_t pixelsAt = 8;
  const uint32_t pixelBytes = static_cast<uint32_t>(rgba.size());
  // An odd pixel count in bytes gets one byte of padding, so that what follows starts at an even
  // offset. For 3 × 2 pixels: 24 bytes from 8, the bits array at 32, the directory at 40.
  const uint32_t bitsAt = pixelsAt + pixelBytes + (pixelBytes & 1);
  const uint32_t directoryAt = bitsAt + 8;
  out += "II";
  u16(42);
  u32(directoryAt);
  out.append(rgba.begin(), rgba.end());
  if (pixelBytes & 1) out += '\0';
  for (int i = 0; i < 4; ++i) u16(8);
  const uint16_t SHORT = 3, LONG = 4;
  struct Entry {
    uint16_t tag, type;
    uint32_t count, value;
  };
  // TIFF wants the entries in ascending order of tag. Tag 258 has four SHORTs, 8 bytes that do not
  // fit the 4-byte value field, so it holds their offset instead.
  const Entry entries[] = {
      {256, SHORT, 1, width}, {257, SHORT, 1, height}, {258, SHORT, 4, bitsAt},
      {259, SHORT, 1, 1},     {262, SHORT, 1, 2},      {273, LONG, 1, pixelsAt},
      {277, SHORT, 1, 4},     {278, SHORT, 1, height}, {279, LONG, 1, pixelBytes},
      {284, SHORT, 1, 1},     {338, SHORT, 1, 1},
  };
  u16(std::size(entries));
  for (const Entry& e : entries) {
    u16(e.tag);
    u16(e.type);
    u32(e.count);
    // A single SHORT sits in the first two bytes of the value field.
    (e.type == SHORT && e.count == 1) ? (u16(e.value), u16(0)) : u32(e.value);
  }
  // A next-directory offset of zero ends the file's chain of images.
  u32(0);
  return out;
}

// Three by two pixels, premultiplied, each one different.
const std::vector<uint8_t> PIXELS = {
    255, 0,  0,  255, 0, 255, 0, 255, 0,  0,  255, 255,  // top row
    10,  20, 30, 128, 0, 0,   0, 0,   40, 50, 60,  255,  // bottom row
};

class BitmapFiles : public testing::Test {
 protected:
  void SetUp() override {
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    // The process id keeps test programs running at the same time apart, and the test's name gives
    // each test its own folder.
    folder_ = fs::temp_directory_path() / ("sylvek_bitmap_test-" + std::to_string(getpid())) /
              info->name();
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  // Removes the whole folder of this process, not just the test's own; the next SetUp creates it
  // again.
  void TearDown() override { fs::remove_all(folder_.parent_path()); }

  fs::path Write(const std::string& name, const std::string& bytes) {
    fs::path path = folder_ / name;
    // The temporary stream is destroyed at the end of this statement, so the file is flushed and
    // closed before a test loads it.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  fs::path folder_;
};

TEST(ShippedIcon, LoadsAsADrawnImage) {
  auto icon = LoadBitmapFile(fs::path(SYLVEK_MODULE_DIR) / "res" / "Quorvel_small.tif", 1.0);
  ASSERT_NE(icon, nullptr) << "is the default target sylvek_resources built?";
  EXPECT_GT(icon->width, 0);
  EXPECT_GT(icon->height, 0);
  ASSERT_EQ(icon->rgba.size(), size_t(icon->width) * size_t(icon->height) * 4);
  size_t opaque = 0, clear = 0;
  // Starts at 3 to visit only the alpha bytes. Needing both opaque and clear pixels rules out an
  // image that is blank or one solid block.
  for (size_t i = 3; i < icon->rgba.size(); i += 4) {
    opaque += icon->rgba[i] == 255;
    clear += icon->rgba[i] == 0;
  }
  EXPECT_GT(opaque, 0u);
  EXPECT_GT(clear, 0u);
}

TEST_F(BitmapFiles, RoundTripKeepsPixelsTopLeftFirst) {
  auto bitmap = LoadBitmapFile(Write("tiny.tif", TinyTiff(3, 2, PIXELS)), 1.0);
  ASSERT_NE(bitmap, nullptr);
  EXPECT_EQ(bitmap->width, 3);
  EXPECT_EQ(bitmap->height, 2);
  // Comparing all the bytes also shows that rows are not flipped and that colours stay
  // premultiplied: the pixel 10, 20, 30 with alpha 128 comes back as it is.
  EXPECT_EQ(bitmap->rgba, PIXELS);
}

TEST_F(BitmapFiles, FactorScalesByNearestNeighbour) {
  const fs::path path = Write("tiny.tif", TinyTiff(3, 2, PIXELS));
  auto doubled = LoadBitmapFile(path, 2.0);
  ASSERT_NE(doubled, nullptr);
  ASSERT_EQ(doubled->width, 6);
  ASSERT_EQ(doubled->height, 4);
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 6; ++x) {
      for (int c = 0; c < 4; ++c) {
        // Each source pixel becomes a 2 × 2 block: output (5, 3) reads source (2, 1), which is 40,
        // 50, 60, 255.
        EXPECT_EQ(doubled->rgba[(y * 6 + x) * 4 + c], PIXELS[((y / 2) * 3 + x / 2) * 4 + c]);
      }
    }
  }
  auto halved = LoadBitmapFile(path, 0.5);
  ASSERT_NE(halved, nullptr);
  // Half of 3 is 1.5, which must give 2 and not 1.
  EXPECT_EQ(halved->width, 2);
  EXPECT_EQ(halved->height, 1);
}

TEST_F(BitmapFiles, BadFilesGiveNullSilently) {
  const std::string good = TinyTiff(3, 2, PIXELS);
  // The braces are evaluated from left to right, so good.tif is already written when the two
  // entries after it name it by path. Its content is valid, which leaves the factor as the only
  // cause for refusal.
  std::vector<std::pair<fs::path, double>> cases = {
      {folder_ / "missing.tif", 1.0},
      {folder_, 1.0},
      {Write("empty.tif", ""), 1.0},
      {Write("text.tif", "this is not an image\n"), 1.0},
      {Write("good.tif", good), 0.0},
      {folder_ / "good.tif", -1.0},
      {folder_ / "good.tif", std::numeric_limits<double>::quiet_NaN()},
  };
  // The directory lies behind the pixels, so each cut loses it.
  for (size_t length : {size_t{4}, size_t{8}, good.size() / 2}) {
    // Of the 178 bytes, the cuts keep half the header, the header alone, and 89 bytes, which end
    // inside the directory's fourth entry.
    cases.push_back({Write("cut" + std::to_string(length) + ".tif", good.substr(0, length)), 1.0});
  }
  // Capturing starts after the files are written, so the text checked below comes from the loads
  // alone.
  testing::internal::CaptureStderr();
  for (const auto& [path, factor] : cases) {
    EXPECT_EQ(LoadBitmapFile(path, factor), nullptr) << path << " at factor " << factor;
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

}  // namespace
}  // namespace host
