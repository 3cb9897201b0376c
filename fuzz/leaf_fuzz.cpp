// Fuzzes the leaf readers: each input is written to a file and read as a leaf source, a .glb
// when it starts with "glTF", a .gltf when it starts with '{' (after blanks), else an .obj.
// A leaf read has faces whose corners are its points, one UVW entry per face, a phong tag and
// finite points and UVs, within the mesh limit; a refusal is one line of a short reason; what
// is read with its buffers inside the file only is read the same with buffers beside it. The
// scratch folder holds a buffer file and a FIFO for the inputs' URIs to find.
#include <sys/stat.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>

#include "app/core/leaf_sources.h"
#include "fuzz/check.h"
#include "fuzz/resource_files.h"
#include "host/ids.h"
#include "host/operations.h"
#include "host/tags.h"

namespace {

namespace fs = std::filesystem;

// What one reading gave: a leaf's counts, or a refusal.
struct Read {
  bool loaded = false;
  int32_t points = 0;
  int32_t polygons = 0;
  std::string error;
};

// Whether a refusal is of a file an OBJ's material names beside it, which only a read with
// LeafBuffers::Beside follows.
bool RefusesAMaterialFile(const std::string& error) {
  for (const char* start : {"its mtllib ", "map_Kd ", "norm ", "bump "}) {
    if (error.starts_with(start)) return true;
  }
  return false;
}

// A buffer file of four points, three UVs and six 16-bit indices, and a FIFO, beside the inputs.
void PrepareFolder(const fs::path& folder) {
  std::string bytes;
  const auto put = [&](auto value) {
    bytes.append(reinterpret_cast<const char*>(&value), sizeof value);
  };
  for (float f : {0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f, 1.f, 0.f, 1.f, 1.f, 0.f}) put(f);
  for (float f : {0.f, 0.f, 1.f, 0.f, 0.f, 1.f}) put(f);
  for (uint16_t i : {0, 1, 2, 2, 1, 3}) put(i);
  fuzz::WriteFile(folder / "beside.bin", reinterpret_cast<const uint8_t*>(bytes.data()),
                  bytes.size());
  FUZZ_CHECK(mkfifo((folder / "pipe.bin").c_str(), 0600) == 0, "cannot make the FIFO");
}

bool Finite(const host::Vector& v) {
  return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

void CheckLeaf(const host::PolygonObject& leaf) {
  const int32_t points = leaf.PointCount();
  FUZZ_CHECK(leaf.PolygonCount() > 0, "a leaf without faces");
  FUZZ_CHECK(static_cast<size_t>(points) <= app::LEAF_MESH_LIMIT &&
                 static_cast<size_t>(leaf.PolygonCount()) <= app::LEAF_MESH_LIMIT,
             "a leaf over the mesh limit");
  for (int32_t i = 0; i < points; ++i) {
    FUZZ_CHECK(Finite(leaf.Points()[i]), "a point that is not finite");
  }
  const auto* uvw = static_cast<const host::UVWTag*>(leaf.FindTag(host::TAG_UVW));
  FUZZ_CHECK(uvw && uvw->Count() == leaf.PolygonCount(), "not one UVW entry per face");
  FUZZ_CHECK(leaf.FindTag(host::TAG_PHONG), "a leaf without a phong tag");
  for (int32_t i = 0; i < leaf.PolygonCount(); ++i) {
    const host::Polygon& p = leaf.Polygons()[i];
    for (const int32_t corner : {p.a, p.b, p.c, p.d}) {
      FUZZ_CHECK(corner >= 0 && corner < points, "a corner beyond the points");
    }
    const host::UVWStruct& uv = uvw->Entry(i);
    FUZZ_CHECK(Finite(uv.a) && Finite(uv.b) && Finite(uv.c) && Finite(uv.d),
               "a texture coordinate that is not finite");
  }
}

Read ReadLeaf(const fs::path& path, app::LeafBuffers buffers) {
  std::string error;
  app::Material material;
  host::PolygonObject* leaf = app::LoadLeafSource(path.string(), &error, {buffers}, &material);
  if (!leaf) {
    FUZZ_CHECK(!error.empty(), "a refusal without a reason");
    FUZZ_CHECK(error.size() <= 200, error.c_str());
    FUZZ_CHECK(error.find_first_of("\r\n") == std::string::npos, error.c_str());
    return {false, 0, 0, error};
  }
  CheckLeaf(*leaf);
  const Read read{true, leaf->PointCount(), leaf->PolygonCount(), {}};
  host::FreeObject(leaf);
  return read;
}

const char* ExtensionOf(std::string_view bytes) {
  if (bytes.starts_with("glTF")) return ".glb";
  const size_t first = bytes.find_first_not_of(" \t\r\n");
  return first != std::string_view::npos && bytes[first] == '{' ? ".gltf" : ".obj";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool prepared = (PrepareFolder(fuzz::ScratchFolder()), true);
  (void)prepared;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const fs::path path = fuzz::ScratchFolder() / (std::string("leaf") + ExtensionOf(bytes));
  fuzz::WriteFile(path, data, size);
  const Read inside = ReadLeaf(path, app::LeafBuffers::Inside);
  const Read beside = ReadLeaf(path, app::LeafBuffers::Beside);
  if (inside.loaded && !RefusesAMaterialFile(beside.error)) {
    FUZZ_CHECK(
        beside.loaded && beside.points == inside.points && beside.polygons == inside.polygons,
        "a file read with its buffers inside it reads otherwise with buffers beside it");
  }
  return 0;
}
