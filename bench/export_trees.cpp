// Grown trees and textured materials for the export benchmarks.
#include "bench/export_trees.h"

#include <cstdint>
#include <memory>
#include <string>

#include "app/materials/image.h"
#include "host/operations.h"
#include "source/growth/driver.h"

namespace bench {

ExportTree::ExportTree(const sylvek::BuildInput& settings, int threads) {
  sylvek::BuildInput input = settings;
  generator_ = host::AllocateObject(host::OBJECT_NULL);
  host::AllocatePolygonObject(4, 1)->InsertUnder(generator_);
  input.limits.threads = threads;
  input.leafSources = sylvek::LeafSourcesOf(generator_);
  sylvek::BuiltTree built;
  sylvek::BuildGeometry(input, built);
  output_ = host::AllocateObject(host::OBJECT_NULL);
  built.mesh->InsertUnder(output_);
  for (auto& list : built.instances) {
    for (auto* instance : list) instance->InsertUnder(output_);
  }
  tree_.output = output_;
  tree_.leafSources[0] = static_cast<host::PolygonObject*>(generator_->FirstChild());
}

ExportTree::~ExportTree() {
  host::FreeObject(output_);
  host::FreeObject(generator_);
}

namespace {

std::shared_ptr<const app::Texture> NoiseTexture(const std::string& name, int side, int channels,
                                                 uint32_t seed) {
  app::Image image{side, side, channels, {}};
  image.pixels.resize(size_t(side) * side * channels);
  uint32_t state = seed;
  for (uint8_t& byte : image.pixels) {
    state = state * 1664525u + 1013904223u;
    byte = static_cast<uint8_t>(state >> 24);
  }
  auto texture = std::make_shared<app::Texture>();
  texture->name = name;
  texture->mimeType = "image/png";
  std::string error;
  app::EncodePng(image, &texture->bytes, &error);
  return texture;
}

}  // namespace

void DressWithTextures(app::TreeOutput& tree, int side) {
  static const auto color = NoiseTexture("bark_color", side, 3, 1);
  static const auto normal = NoiseTexture("bark_normal", side, 3, 2);
  static const auto orm = NoiseTexture("bark_orm", side, 3, 3);
  static const auto leaf = NoiseTexture("leaf_color", side / 2, 4, 4);
  tree.bark.name = "bark";
  tree.bark.baseColor = color;
  tree.bark.normal = normal;
  tree.bark.metallicRoughness = tree.bark.occlusion = orm;
  tree.bark.uvScale = {1, 4};
  for (app::Material& material : tree.leafMaterials) {
    material.name = "leaf";
    material.baseColor = leaf;
    material.alphaMode = app::AlphaMode::Mask;
    material.doubleSided = true;
  }
}

}  // namespace bench
