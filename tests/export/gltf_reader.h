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

// The model of a .glb or .gltf file; a failure to load is a test failure with the reader's reason.
inline tinygltf::Model LoadGltf(const std::filesystem::path& file) {
  tinygltf::TinyGLTF loader;
  tinygltf::Model model;
  std::string error, warning;
  const bool ok = file.extension() == ".glb"
                      ? loader.LoadBinaryFromFile(&model, &error, &warning, file.string())
                      : loader.LoadASCIIFromFile(&model, &error, &warning, file.string());
  EXPECT_TRUE(ok) << file << ": " << error;
  return model;
}

}  // namespace gltf_reader
