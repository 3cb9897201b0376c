// The MTL text of a tree's materials.
#include "app/export/mtl.h"

#include <array>
#include <charconv>
#include <string_view>

namespace app {
namespace {

void AppendNumber(std::string& text, float value) {
  char digits[32];
  text.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
}

// The options that scale a map by the material's uvScale; none at (1, 1). OBJ's v is 1 minus
// glTF's, so a scale s about glTF's origin (the top) is s about OBJ's with an offset 1 - s.
std::string ScaleOptions(const std::array<float, 2>& uvScale) {
  if (uvScale == std::array<float, 2>{1, 1}) return {};
  std::string options = "-s ";
  AppendNumber(options, uvScale[0]);
  options += ' ';
  AppendNumber(options, uvScale[1]);
  options += " 1 ";
  if (uvScale[1] != 1.0f) {
    options += "-o 0 ";
    AppendNumber(options, 1.0f - uvScale[1]);
    options += " 0 ";
  }
  return options;
}

void AppendMaterial(std::string& text, const Material& m, TextureImages& images) {
  const std::string scale = ScaleOptions(m.uvScale);
  const auto map = [&](std::string_view keyword, const std::string& options, const Texture& t) {
    const int image = images.Add(t);
    text.append(keyword).append(" ").append(options).append(scale);
    text.append(images.Images()[image].fileName).append("\n");
  };
  text.append("newmtl ").append(m.name).append("\nKa 0 0 0\nKd ");
  for (int k = 0; k < 3; ++k) {
    if (k) text += ' ';
    AppendNumber(text, m.baseColorFactor[k]);
  }
  text.append("\nKs 0 0 0\nd ");
  AppendNumber(text, m.alphaMode == AlphaMode::Blend ? m.baseColorFactor[3] : 1.0f);
  text.append("\nillum 1\n");
  if (m.baseColor) {
    map("map_Kd", "", *m.baseColor);
    if (m.alphaMode == AlphaMode::Mask) map("map_d", "", *m.baseColor);
  }
  if (m.normal) {
    map("norm", "", *m.normal);
    std::string strength = "-bm ";
    AppendNumber(strength, m.normalScale);
    map("map_Bump", strength + " ", *m.normal);
  }
  if (m.metallicRoughness) map("map_Pr", "", *m.metallicRoughness);
}

}  // namespace

std::string MtlText(const ExportMaterials& materials, TextureImages& images) {
  std::string text = "# Sylvek tree materials\n";
  for (const ExportMaterials::Entry& entry : materials.Entries()) {
    AppendMaterial(text, entry.material, images);
  }
  return text;
}

}  // namespace app
