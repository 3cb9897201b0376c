// Wavefront OBJ export of a tree, and reading back the preset an OBJ file carries.
#include "app/export_obj.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <string_view>

#include "app/atomic_file.h"
#include "app/export_mesh.h"
#include "host/ids.h"

namespace app {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view PRESET_PREFIX = "# preset: ";

// Text written to a stream in large pieces, numbers formatted without allocating.
class ObjText {
 public:
  explicit ObjText(std::ostream& out) : out_(out) { text_.reserve(FLUSH_SIZE + 1024); }
  ObjText& operator<<(std::string_view s) {
    text_ += s;
    return *this;
  }
  ObjText& operator<<(char c) {
    text_ += c;
    return *this;
  }
  template <typename T>
  ObjText& Number(T value) {
    char digits[32];
    text_.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
    return *this;
  }
  // Ends a line, passing the text on once enough has gathered.
  void EndLine() {
    text_ += '\n';
    if (text_.size() >= FLUSH_SIZE) Flush();
  }
  bool Flush() {
    out_.write(text_.data(), static_cast<std::streamsize>(text_.size()));
    text_.clear();
    return static_cast<bool>(out_);
  }

 private:
  static constexpr size_t FLUSH_SIZE = 1 << 20;
  std::ostream& out_;
  std::string text_;
};

// How many v, vt and vn lines the file has so far: OBJ indices count from the file's start.
struct Written {
  int64_t v = 0;
  int64_t vt = 0;
  int64_t vn = 0;
};

// A source mesh in export form and where its vt lines start (once written).
struct PartMesh {
  const host::PolygonObject* source = nullptr;
  ExportMesh mesh;
  std::optional<int64_t> vtBase;
};

host::Vector Cross(const host::Vector& a, const host::Vector& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

void WriteTexcoords(ObjText& w, PartMesh& part, Written& written) {
  part.vtBase = written.vt;
  const std::vector<float>& uvs = part.mesh.uvs;
  for (size_t i = 0; i < uvs.size(); i += 2) {
    (w << "vt ").Number(uvs[i]) << ' ';
    w.Number(1.0f - uvs[i + 1]);
    w.EndLine();
  }
  written.vt += static_cast<int64_t>(uvs.size() / 2);
}

// Writes the points, normals and faces of `part` through `matrix`, a placeable matrix in the
// file's space; vt lines must be written already.
void WritePart(ObjText& w, const PartMesh& part, const host::Matrix& matrix, Written& written) {
  const host::Vector* points = part.source->Points();
  for (int32_t i = 0; i < part.source->PointCount(); ++i) {
    const host::Vector p = Transform(matrix, MirrorZ(points[i]));
    // Points are written in single precision, as in glTF.
    (w << "v ").Number(static_cast<float>(p.x)) << ' ';
    w.Number(static_cast<float>(p.y)) << ' ';
    w.Number(static_cast<float>(p.z));
    w.EndLine();
  }
  // Normals go through the inverse transpose, here the cofactors: the same up to scale.
  const host::Vector cx = Cross(matrix.v2, matrix.v3);
  const host::Vector cy = Cross(matrix.v3, matrix.v1);
  const host::Vector cz = Cross(matrix.v1, matrix.v2);
  const double det = matrix.v1.x * cx.x + matrix.v1.y * cx.y + matrix.v1.z * cx.z;
  const double side = det < 0 ? -1.0 : 1.0;
  const std::vector<float>& normals = part.mesh.normals;
  for (size_t i = 0; i < normals.size(); i += 3) {
    const double x = normals[i], y = normals[i + 1], z = normals[i + 2];
    const host::Vector n{x * cx.x + y * cy.x + z * cz.x, x * cx.y + y * cy.y + z * cz.y,
                         x * cx.z + y * cy.z + z * cz.z};
    const double s = side / std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
    (w << "vn ").Number(static_cast<float>(n.x * s)) << ' ';
    w.Number(static_cast<float>(n.y * s)) << ' ';
    w.Number(static_cast<float>(n.z * s));
    w.EndLine();
  }
  // A mirroring matrix turns fronts into backs: reverse the winding with it.
  const std::vector<uint32_t>& polygons = part.mesh.polygons;
  const std::vector<int32_t>& vertexPoint = part.mesh.points;
  for (size_t i = 0; i < polygons.size(); i += 4) {
    const int corners = polygons[i + 2] == polygons[i + 3] ? 3 : 4;
    w << 'f';
    for (int k = 0; k < corners; ++k) {
      const uint32_t vertex = polygons[i + (det < 0 ? (corners - k) % corners : k)];
      (w << ' ').Number(written.v + vertexPoint[vertex] + 1) << '/';
      w.Number(*part.vtBase + vertex + 1) << '/';
      w.Number(written.vn + vertex + 1);
    }
    w.EndLine();
  }
  written.v += part.source->PointCount();
  written.vn += static_cast<int64_t>(normals.size() / 3);
}

void WriteHeader(ObjText& w, const TreeOutput& tree, const std::string& mtlName) {
  w << "# Sylvek tree: right-handed, y up; the preset below rebuilds it";
  w.EndLine();
  size_t start = 0;
  while (!tree.presetJson.empty() && start <= tree.presetJson.size()) {
    const size_t end = std::min(tree.presetJson.find('\n', start), tree.presetJson.size());
    w << PRESET_PREFIX << std::string_view(tree.presetJson).substr(start, end - start);
    w.EndLine();
    start = end + 1;
  }
  w << "mtllib " << mtlName;
  w.EndLine();
}

bool WriteObjText(std::ostream& out, const TreeOutput& tree, const std::string& mtlName) {
  ObjText w(out);
  WriteHeader(w, tree, mtlName);
  Written written;
  const host::PolygonObject* mesh = TreeMesh(tree);
  if (mesh && mesh->PolygonCount() > 0 && Placeable(mesh->LocalMatrix())) {
    PartMesh part{mesh, BuildExportMesh(*mesh), std::nullopt};
    const std::string name = mesh->Name().empty() ? "Sylvek" : mesh->Name();
    w << "o " << name;
    w.EndLine();
    w << "g " << name;
    w.EndLine();
    w << "usemtl bark";
    w.EndLine();
    WriteTexcoords(w, part, written);
    WritePart(w, part, MirrorZ(mesh->LocalMatrix()), written);
  }
  std::array<std::optional<PartMesh>, 2> leaves;
  std::map<std::string, int64_t> copies;
  for (const host::BaseObject* o = tree.output ? tree.output->FirstChild() : nullptr; o;
       o = o->Next()) {
    const int slot = o->Type() == host::OBJECT_INSTANCE ? LeafSlotOf(tree, o) : -1;
    if (slot < 0 || tree.leafSources[slot]->PolygonCount() == 0 || !Placeable(o->LocalMatrix())) {
      continue;
    }
    if (!leaves[slot]) {
      leaves[slot] =
          PartMesh{tree.leafSources[slot], BuildExportMesh(*tree.leafSources[slot]), std::nullopt};
      // Every copy of a source shares its texture coordinates.
      WriteTexcoords(w, *leaves[slot], written);
    }
    w << "o " << o->Name() << '.';
    w.Number(++copies[o->Name()]);
    w.EndLine();
    w << "g " << o->Name();
    w.EndLine();
    w << "usemtl leaf";
    w.EndLine();
    WritePart(w, *leaves[slot], MirrorZ(o->LocalMatrix()), written);
  }
  return w.Flush();
}

void WriteMaterial(std::ostream& out, const char* name, const float* color) {
  out << "newmtl " << name << "\nKa 0 0 0\nKd " << color[0] << ' ' << color[1] << ' ' << color[2]
      << "\nKs 0 0 0\nd 1\nillum 1\n";
}

}  // namespace

bool WriteObj(const TreeOutput& tree, const std::filesystem::path& path, std::string* error) {
  fs::path mtlPath = path;
  mtlPath.replace_extension(".mtl");
  const auto writeMtl = [](std::ostream& out, std::string*) {
    out << "# Sylvek tree materials\n";
    WriteMaterial(out, "bark", BARK_COLOR);
    WriteMaterial(out, "leaf", LEAF_COLOR);
    return static_cast<bool>(out);
  };
  std::string why;
  if (!WriteFileAtomically(mtlPath, writeMtl, &why)) {
    *error = mtlPath.filename().string() + ": " + why;
    return false;
  }
  const std::string mtlName = mtlPath.filename().string();
  return WriteFileAtomically(
      path, [&](std::ostream& out, std::string*) { return WriteObjText(out, tree, mtlName); },
      error);
}

bool ReadObjPreset(const std::filesystem::path& path, std::string* presetJson, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *error = "cannot read: " + std::string(std::strerror(errno));
    return false;
  }
  std::string text;
  bool found = false;
  // The preset is in the leading comments; stop at the first line of geometry.
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with(PRESET_PREFIX)) {
      if (found) text += '\n';
      text.append(line, PRESET_PREFIX.size());
      found = true;
    } else if (!line.empty() && line[0] != '#') {
      break;
    }
  }
  if (!found) {
    *error = "has no embedded preset (no \"" + std::string(PRESET_PREFIX) + "\" comments)";
    return false;
  }
  *presetJson = std::move(text);
  return true;
}

}  // namespace app
