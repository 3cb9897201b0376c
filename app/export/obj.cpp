// Wavefront OBJ export of a tree, and reading back the preset an OBJ file carries.
#include "app/export/obj.h"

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

#include "app/export/export_materials.h"
#include "app/export/export_mesh.h"
#include "app/export/mtl.h"
#include "app/export/ordered_blocks.h"
#include "host/files.h"
#include "host/ids.h"
#include "host/thread_pool.h"

namespace app {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view PRESET_PREFIX = "# preset: ";
// The header line that names the unit the file's lengths are in: "# unit: m".
constexpr std::string_view UNIT_PREFIX = "# unit: ";

// Lines of the tree's mesh per block of text, and leaves per block.
constexpr size_t LINE_BLOCK = size_t{1} << 16;
constexpr size_t LEAF_BLOCK = 1024;

// Text appended to a string, numbers formatted without allocating.
class ObjText {
 public:
  explicit ObjText(std::string& text) : text_(text) {}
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
  void EndLine() { text_ += '\n'; }

 private:
  std::string& text_;
};

// How many v, vt and vn lines the file has so far: OBJ indices count from the file's start.
struct Written {
  int64_t v = 0;
  int64_t vt = 0;
  int64_t vn = 0;
};

// A source mesh in export form and where its vt lines start.
struct PartMesh {
  const host::PolygonObject* source = nullptr;
  ExportMesh mesh;
  int64_t vtBase = 0;
};

// A placed copy of a part: its matrix in the file's space, the file units per host unit and
// where its lines start.
struct Copy {
  const PartMesh* part = nullptr;
  host::Matrix matrix;
  double scale = 1.0;
  Written before;
};

host::Vector Cross(const host::Vector& a, const host::Vector& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

void WriteTexcoords(ObjText& w, const PartMesh& part, size_t begin, size_t end) {
  const Buffer<float>& uvs = part.mesh.uvs;
  for (size_t i = 2 * begin; i < 2 * end; i += 2) {
    (w << "vt ").Number(uvs[i]) << ' ';
    w.Number(1.0f - uvs[i + 1]);
    w.EndLine();
  }
}

void WritePoints(ObjText& w, const Copy& copy, size_t begin, size_t end) {
  const host::Vector* points = copy.part->source->Points();
  for (size_t i = begin; i < end; ++i) {
    const host::Vector p = Transform(copy.matrix, MirrorZ(points[i]));
    // Points are scaled in double and written in single precision, as in glTF.
    (w << "v ").Number(static_cast<float>(p.x * copy.scale)) << ' ';
    w.Number(static_cast<float>(p.y * copy.scale)) << ' ';
    w.Number(static_cast<float>(p.z * copy.scale));
    w.EndLine();
  }
}

double Determinant(const host::Matrix& m) {
  const host::Vector cx = Cross(m.v2, m.v3);
  return m.v1.x * cx.x + m.v1.y * cx.y + m.v1.z * cx.z;
}

void WriteNormals(ObjText& w, const Copy& copy, size_t begin, size_t end) {
  // Normals go through the inverse transpose, here the cofactors: the same up to scale.
  const host::Matrix& matrix = copy.matrix;
  const host::Vector cx = Cross(matrix.v2, matrix.v3);
  const host::Vector cy = Cross(matrix.v3, matrix.v1);
  const host::Vector cz = Cross(matrix.v1, matrix.v2);
  const double side = Determinant(matrix) < 0 ? -1.0 : 1.0;
  const Buffer<float>& normals = copy.part->mesh.normals;
  for (size_t i = 3 * begin; i < 3 * end; i += 3) {
    const double x = normals[i], y = normals[i + 1], z = normals[i + 2];
    const host::Vector n{x * cx.x + y * cy.x + z * cz.x, x * cx.y + y * cy.y + z * cz.y,
                         x * cx.z + y * cy.z + z * cz.z};
    const double s = side / std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
    (w << "vn ").Number(static_cast<float>(n.x * s)) << ' ';
    w.Number(static_cast<float>(n.y * s)) << ' ';
    w.Number(static_cast<float>(n.z * s));
    w.EndLine();
  }
}

void WriteFaces(ObjText& w, const Copy& copy, size_t begin, size_t end) {
  // A mirroring matrix turns fronts into backs: reverse the winding with it.
  const bool mirrored = Determinant(copy.matrix) < 0;
  const Buffer<uint32_t>& polygons = copy.part->mesh.polygons;
  const Buffer<int32_t>& vertexPoint = copy.part->mesh.points;
  for (size_t i = 4 * begin; i < 4 * end; i += 4) {
    const int corners = polygons[i + 2] == polygons[i + 3] ? 3 : 4;
    w << 'f';
    for (int k = 0; k < corners; ++k) {
      const uint32_t vertex = polygons[i + (mirrored ? (corners - k) % corners : k)];
      (w << ' ').Number(copy.before.v + vertexPoint[vertex] + 1) << '/';
      w.Number(copy.part->vtBase + vertex + 1) << '/';
      w.Number(copy.before.vn + vertex + 1);
    }
    w.EndLine();
  }
}

void WritePart(ObjText& w, const Copy& copy) {
  WritePoints(w, copy, 0, static_cast<size_t>(copy.part->source->PointCount()));
  WriteNormals(w, copy, 0, copy.part->mesh.VertexCount());
  WriteFaces(w, copy, 0, copy.part->mesh.PolygonCount());
}

void WriteHeader(ObjText& w, const TreeOutput& tree, const std::string& mtlName, LengthUnit unit) {
  w << "# Sylvek tree: right-handed, y up; the preset below rebuilds it";
  w.EndLine();
  w << UNIT_PREFIX << LengthUnitName(unit);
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

// Copy numbers per instance name. The generator uses a couple of names, so the last few
// looked up are kept at hand; the map holds them all.
class CopyNumbers {
 public:
  int64_t Next(const std::string& name) {
    for (auto& [known, count] : recent_) {
      if (known && *known == name) return ++*count;
    }
    auto& entry = *counts_.try_emplace(name, 0).first;
    std::rotate(recent_.rbegin(), recent_.rbegin() + 1, recent_.rend());
    recent_[0] = {&entry.first, &entry.second};
    return ++entry.second;
  }

 private:
  std::map<std::string, int64_t> counts_;
  std::array<std::pair<const std::string*, int64_t*>, 4> recent_{};
};

// A leaf copy: its instance, its slot and number, where its lines start, and whether its
// source's vt lines lead it (its first copy).
struct LeafCopy {
  const host::BaseObject* instance = nullptr;
  int slot = -1;
  int64_t number = 0;
  Written before;
  bool texcoords = false;
};

// Everything the file holds, laid out so that any block's text can be formatted on its own.
struct ObjLayout {
  std::string header;
  double scale = 1.0;  // file units per host unit
  std::optional<PartMesh> tree;
  host::Matrix treeMatrix;  // in the file's space
  Written treeBefore;
  std::array<std::optional<PartMesh>, 2> leaves;
  std::array<std::string, 2> leafMaterials;  // each slot's "usemtl" name
  std::vector<LeafCopy> copies;
};

// The output's children that show as leaf copies, in the host's order, with their slots.
std::vector<LeafCopy> ShownLeaves(const TreeOutput& tree, unsigned threads) {
  std::vector<LeafCopy> all;
  for (const host::BaseObject* o = tree.output ? tree.output->FirstChild() : nullptr; o;
       o = o->Next()) {
    all.emplace_back().instance = o;
  }
  host::ParallelPieces(all.size(), LEAF_BLOCK, threads, [&](size_t begin, size_t end) {
    for (size_t i = begin; i < end; ++i) {
      const host::BaseObject* o = all[i].instance;
      const int slot = o->Type() == host::OBJECT_INSTANCE ? LeafSlotOf(tree, o) : -1;
      const bool shown =
          slot >= 0 && tree.leafSources[slot]->PolygonCount() > 0 && Placeable(o->LocalMatrix());
      all[i].slot = shown ? slot : -1;
    }
  });
  std::erase_if(all, [](const LeafCopy& c) { return c.slot < 0; });
  return all;
}

// The file's layout; the materials its parts use are added to `materials` as they come.
ObjLayout LayOut(const TreeOutput& tree, const std::string& mtlName, LengthUnit unit,
                 unsigned threads, ExportMaterials& materials) {
  ObjLayout layout;
  layout.scale = FileUnitsPerHostUnit(unit);
  ObjText w(layout.header);
  WriteHeader(w, tree, mtlName, unit);
  Written written;
  const host::PolygonObject* mesh = TreeMesh(tree);
  if (mesh && mesh->PolygonCount() > 0 && Placeable(mesh->LocalMatrix())) {
    layout.tree = PartMesh{mesh, BuildExportMesh(*mesh, threads), 0};
    const std::string name = mesh->Name().empty() ? "Sylvek" : mesh->Name();
    w << "o " << name;
    w.EndLine();
    w << "g " << name;
    w.EndLine();
    const int bark = materials.Use(tree.bark, Surface::Bark);
    w << "usemtl " << materials.Entries()[bark].material.name;
    w.EndLine();
    written.vt += static_cast<int64_t>(layout.tree->mesh.VertexCount());
    layout.treeMatrix = MirrorZ(mesh->LocalMatrix());
    layout.treeBefore = written;
    written.v += mesh->PointCount();
    written.vn += static_cast<int64_t>(layout.tree->mesh.VertexCount());
  }
  layout.copies = ShownLeaves(tree, threads);
  CopyNumbers numbers;
  for (LeafCopy& copy : layout.copies) {
    std::optional<PartMesh>& part = layout.leaves[copy.slot];
    if (!part) {
      // Every copy of a source shares its texture coordinates, written before the first.
      const host::PolygonObject* source = tree.leafSources[copy.slot];
      part = PartMesh{source, BuildExportMesh(*source, threads), written.vt};
      const int leaf = materials.Use(tree.leafMaterials[copy.slot], Surface::Leaf);
      layout.leafMaterials[copy.slot] = materials.Entries()[leaf].material.name;
      copy.texcoords = true;
      written.vt += static_cast<int64_t>(part->mesh.VertexCount());
    }
    copy.number = numbers.Next(copy.instance->Name());
    copy.before = written;
    written.v += part->source->PointCount();
    written.vn += static_cast<int64_t>(part->mesh.VertexCount());
  }
  return layout;
}

void WriteLeafCopy(ObjText& w, const ObjLayout& layout, const LeafCopy& leaf) {
  const PartMesh& part = *layout.leaves[leaf.slot];
  if (leaf.texcoords) WriteTexcoords(w, part, 0, part.mesh.VertexCount());
  const std::string& name = leaf.instance->Name();
  w << "o " << name << '.';
  w.Number(leaf.number);
  w.EndLine();
  w << "g " << name;
  w.EndLine();
  w << "usemtl " << layout.leafMaterials[leaf.slot];
  w.EndLine();
  WritePart(w, {&part, MirrorZ(leaf.instance->LocalMatrix()), layout.scale, leaf.before});
}

// A block of the file's text: lines begin to end of one kind.
struct ObjBlock {
  enum Kind { HEADER, TEXCOORDS, POINTS, NORMALS, FACES, LEAVES } kind;
  size_t begin = 0, end = 0;
};

void AddBlocks(std::vector<ObjBlock>& blocks, ObjBlock::Kind kind, size_t count, size_t size) {
  for (size_t begin = 0; begin < count; begin += size) {
    blocks.push_back({kind, begin, std::min(count, begin + size)});
  }
}

std::vector<ObjBlock> Blocks(const ObjLayout& layout) {
  std::vector<ObjBlock> blocks{{ObjBlock::HEADER}};
  if (layout.tree) {
    const ExportMesh& mesh = layout.tree->mesh;
    AddBlocks(blocks, ObjBlock::TEXCOORDS, mesh.VertexCount(), LINE_BLOCK);
    AddBlocks(blocks, ObjBlock::POINTS, static_cast<size_t>(layout.tree->source->PointCount()),
              LINE_BLOCK);
    AddBlocks(blocks, ObjBlock::NORMALS, mesh.VertexCount(), LINE_BLOCK);
    AddBlocks(blocks, ObjBlock::FACES, mesh.PolygonCount(), LINE_BLOCK);
  }
  AddBlocks(blocks, ObjBlock::LEAVES, layout.copies.size(), LEAF_BLOCK);
  return blocks;
}

// Room for a block's text in all but odd cases, so that its string grows at most once.
size_t Room(const ObjLayout& layout, const ObjBlock& block) {
  constexpr size_t VERTEX_LINE = 48, FACE_LINE = 144;
  const size_t lines = block.end - block.begin;
  if (block.kind == ObjBlock::FACES) return lines * FACE_LINE;
  if (block.kind != ObjBlock::LEAVES) return lines * VERTEX_LINE + layout.header.size();
  size_t room = 0;
  for (size_t i = block.begin; i < block.end; ++i) {
    const LeafCopy& copy = layout.copies[i];
    const PartMesh& part = *layout.leaves[copy.slot];
    const size_t vertexLines = static_cast<size_t>(part.source->PointCount()) +
                               (copy.texcoords ? 2 : 1) * part.mesh.VertexCount();
    room += 3 * 64 + vertexLines * VERTEX_LINE + part.mesh.PolygonCount() * FACE_LINE;
  }
  return room;
}

void WriteBlock(ObjText& w, const ObjLayout& layout, const ObjBlock& block) {
  const Copy tree = layout.tree
                        ? Copy{&*layout.tree, layout.treeMatrix, layout.scale, layout.treeBefore}
                        : Copy{};
  switch (block.kind) {
    case ObjBlock::HEADER:
      w << layout.header;
      break;
    case ObjBlock::TEXCOORDS:
      WriteTexcoords(w, *layout.tree, block.begin, block.end);
      break;
    case ObjBlock::POINTS:
      WritePoints(w, tree, block.begin, block.end);
      break;
    case ObjBlock::NORMALS:
      WriteNormals(w, tree, block.begin, block.end);
      break;
    case ObjBlock::FACES:
      WriteFaces(w, tree, block.begin, block.end);
      break;
    case ObjBlock::LEAVES:
      for (size_t i = block.begin; i < block.end; ++i) {
        WriteLeafCopy(w, layout, layout.copies[i]);
      }
      break;
  }
}

bool WriteObjText(std::ostream& out, const ObjLayout& layout, unsigned threads) {
  const std::vector<ObjBlock> blocks = Blocks(layout);
  return WriteBlocksInOrder(out, blocks.size(), threads, [&](size_t i, std::string& text) {
    text.reserve(Room(layout, blocks[i]));
    ObjText w(text);
    WriteBlock(w, layout, blocks[i]);
  });
}

}  // namespace

bool WriteObj(const TreeOutput& tree, const std::filesystem::path& path, std::string* error) {
  return WriteObj(tree, path, ExportOptions{}, error);
}

bool WriteObj(const TreeOutput& tree, const std::filesystem::path& path,
              const ExportOptions& options, std::string* error) {
  host::AtomicFiles files;
  fs::path failed;
  if (!WriteObj(tree, path, options, files, error)) return false;
  if (files.Commit(&failed, error)) return true;
  if (failed != path) *error = failed.filename().string() + ": " + *error;
  return false;
}

bool WriteObj(const TreeOutput& tree, const std::filesystem::path& path,
              const ExportOptions& options, host::AtomicFiles& files, std::string* error) {
  fs::path mtlPath = path;
  mtlPath.replace_extension(MTL_EXTENSION);
  const std::string mtlName = mtlPath.filename().string();
  const unsigned threads = host::ThreadCount(options.threads);
  ExportMaterials materials(options.textures);
  const ObjLayout layout = LayOut(tree, mtlName, options.unit, threads, materials);
  TextureImages images(path);
  const std::string mtl = MtlText(materials, images);
  if (!AddTextureFiles(images, path, files, error)) return false;
  std::string why;
  const auto writeMtl = [&](std::ostream& out, std::string*) {
    out.write(mtl.data(), static_cast<std::streamsize>(mtl.size()));
    return static_cast<bool>(out);
  };
  if (!files.Add(mtlPath, writeMtl, &why)) {
    *error = mtlPath.filename().string() + ": " + why;
    return false;
  }
  return files.Add(
      path, [&](std::ostream& out, std::string*) { return WriteObjText(out, layout, threads); },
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
