// glTF files read back with TinyGLTF, an outside reader, for the tests of what we write.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wshadow"
#include <tiny_gltf.h>
#pragma GCC diagnostic pop

namespace gltf_reader {

// Keeps an image's encoded file as it is in Image::image, for the tests to compare bytes.
inline bool KeepEncodedImage(tinygltf::Image* image, int, std::string* error, std::string*, int,
                             int, const unsigned char* bytes, int size, void*) {
  if (size <= 0) {
    *error = "image " + image->name + " is empty";
    return false;
  }
  image->image.assign(bytes, bytes + size);
  image->as_is = true;
  return true;
}

// The model of a .glb or .gltf file; a failure to load is a test failure with the reader's reason.
// Images keep their encoded bytes.
inline tinygltf::Model LoadGltf(const std::filesystem::path& file) {
  tinygltf::TinyGLTF loader;
  loader.SetImageLoader(KeepEncodedImage, nullptr);
  tinygltf::Model model;
  std::string error, warning;
  const bool ok = file.extension() == ".glb"
                      ? loader.LoadBinaryFromFile(&model, &error, &warning, file.string())
                      : loader.LoadASCIIFromFile(&model, &error, &warning, file.string());
  EXPECT_TRUE(ok) << file << ": " << error;
  return model;
}

}  // namespace gltf_reader
