// sylvek-picture-row: PNG pictures of one height side by side in one PNG, for the docs' rows.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/materials/image.h"

namespace {

// Returns 1 so that main can print the reason and exit in one statement; a usage error exits with
// 2 instead.
int Fail(const std::string& input, const std::string& reason) {
  std::fprintf(stderr, "sylvek-picture-row: %s: %s\n", input.c_str(), reason.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: sylvek-picture-row OUT.png IN.png...\n");
    return 2;
  }
  // All pictures are held in memory, because the full row width must be known before any pixel can
  // be placed.
  std::vector<app::Image> pictures(static_cast<size_t>(argc - 2));
  app::Image row;
  for (int i = 2; i < argc; ++i) {
    app::Image& picture = pictures[static_cast<size_t>(i - 2)];
    std::string error;
    if (!app::ReadPng(argv[i], &picture, &error)) return Fail(argv[i], error);
    // The first picture has nothing to match and sets the height for the rest.
    if (i > 2 && picture.height != row.height) {
      return Fail(argv[i], std::to_string(picture.height) + " pixels high, not " +
                               std::to_string(row.height) + " as the first");
    }
    row.height = picture.height;
    row.width += picture.width;
  }
  row.channels = 3;  // ReadPng gives RGB
  row.pixels.resize(static_cast<size_t>(row.width) * static_cast<size_t>(row.height) * 3);
  size_t left = 0;
  for (const app::Image& picture : pictures) {
    const size_t rowBytes = static_cast<size_t>(picture.width) * 3;
    for (int y = 0; y < row.height; ++y) {
      // Counted in pixels, then times 3 for bytes: with a row 5 wide, left 2 and y 1, the copy
      // starts at (5 + 2) * 3 = 21.
      const size_t to = (static_cast<size_t>(y) * static_cast<size_t>(row.width) + left) * 3;
      std::memcpy(row.pixels.data() + to, picture.pixels.data() + static_cast<size_t>(y) * rowBytes,
                  rowBytes);
    }
    left += static_cast<size_t>(picture.width);
  }
  std::string error;
  // Reached only once every input has been read and matched, so a bad input leaves OUT.png
  // untouched.
  if (!app::WritePng(row, std::string(argv[1]), &error)) return Fail(argv[1], error);
  return 0;
}
