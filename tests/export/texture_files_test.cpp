// Tests of the texture files: one image per distinct texture, file names of their own beside
// the output, and URIs that read back as the names.
#include "app/export/texture_files.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace app {
namespace {

Texture Made(const std::string& name, const std::string& bytes,
             const std::string& mimeType = "image/png") {
  // The record holds the MIME type before the bytes; both are strings, so swapped arguments would
  // still compile.
  return {name, mimeType, bytes};
}

TEST(TextureImages, OneImagePerRecordOrBytesEachWithItsOwnFileName) {
  const Texture color = Made("bark_color", "AAAA");
  const Texture sameBytes = Made("leaf_color", "AAAA");
  const Texture sameName = Made("bark_color", "BBBB");
  const Texture thirdOfName = Made("bark_color", "CCCC");
  const Texture photo = Made("leaf/photo", "DDDD", "image/jpeg");
  const Texture unnamed = Made("", "EEEE");
  TextureImages images("out/my tree.gltf");
  EXPECT_EQ(images.Add(color), 0);
  EXPECT_EQ(images.Add(color), 0);
  // Equal bytes under another name reuse image 0, so "leaf_color" appears in no file name below.
  EXPECT_EQ(images.Add(sameBytes), 0);
  EXPECT_EQ(images.Add(sameName), 1);
  EXPECT_EQ(images.Add(thirdOfName), 2);
  EXPECT_EQ(images.Add(photo), 3);
  EXPECT_EQ(images.Add(unnamed), 4);
  // Each name is the output's stem, an underscore and the texture's name, with the extension taken
  // from the MIME type; the slash in "leaf/photo" becomes an underscore, and an empty name becomes
  // "texture".
  const char* names[] = {"my tree_bark_color.png", "my tree_bark_color_2.png",
                         "my tree_bark_color_3.png", "my tree_leaf_photo.jpg",
                         "my tree_texture.png"};
  ASSERT_EQ(images.Images().size(), std::size(names));
  for (size_t i = 0; i < std::size(names); ++i) {
    EXPECT_EQ(images.Images()[i].fileName, names[i]);
  }
  // The image points at the first record added, not a copy, so `color` has to outlive `images`.
  EXPECT_EQ(images.Images()[0].texture, &color);
}

TEST(TextureImages, UrisPercentEncodeAllButUnreservedBytes) {
  const struct {
    const char* name;
    const char* uri;
  } cases[] = {
      {"tree_bark_color.png", "tree_bark_color.png"},
      {"my tree_bark.png", "my%20tree_bark.png"},
      {"a%b#c?d.png", "a%25b%23c%3Fd.png"},
      {"\xC3\xA9t\xC3\xA9~-.png", "%C3%A9t%C3%A9~-.png"},
  };
  for (const auto& c : cases) EXPECT_EQ(PercentEncoded(c.name), c.uri) << c.name;
}

}  // namespace
}  // namespace app
