// Leaf sources given to the Python module.
#include "app/python/leaf_arrays.h"

#include <pybind11/numpy.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>

#include "app/core/leaf_mesh.h"

namespace py = pybind11;

namespace app {
namespace {

using Floats = py::array_t<float, py::array::c_style | py::array::forcecast>;
using Indices = py::array_t<int32_t, py::array::c_style | py::array::forcecast>;

// Turns the leaf sources of a Python call into the list of LeafChoice that a build takes.
// LeafChoicesOf walks the slots, SlotChoice picks the given arrays or the preset's entry for each,
// and MeshOf fills a LeafMesh from arrays that Rows has converted and checked. The numbers are
// copied, so the mesh does not depend on Python memory and can be read without the GIL. Wrong
// shapes and slots end in a ValueError.
std::string ShapeText(const py::array& a) {
  std::string text = "(";
  for (py::ssize_t i = 0; i < a.ndim(); ++i) text += (i ? ", " : "") + std::to_string(a.shape(i));
  return text + (a.ndim() == 1 ? ",)" : ")");
}

// `given` as a C-ordered array of rows shaped `row`, converted to the array's type; ValueError
// naming the leaf and `rule` otherwise.
template <class Array>
Array Rows(const py::handle& given, const std::vector<py::ssize_t>& row, const std::string& name,
           const std::string& rule) {
  // Converts where needed, so float64 points are accepted and narrowed to float32. When conversion
  // fails, ensure clears the Python error and gives an empty handle, which tests false and makes
  // the message end in "not that".
  const Array array = Array::ensure(given);
  bool fits = array && array.ndim() == static_cast<py::ssize_t>(row.size()) + 1;
  // Axis 0 is the free row count, so row[i] is held against axis i + 1: for {4, 3} the array needs
  // three axes, with shape(1) 4 and shape(2) 3. The test of the axis count comes first and keeps
  // shape() in range.
  for (size_t i = 0; fits && i < row.size(); ++i) fits = array.shape(i + 1) == row[i];
  if (!fits) {
    throw py::value_error(name + ": " + rule + ", not " +
                          (array ? ShapeText(array) : std::string("that")));
  }
  // Applies to points, polygons and uvw alike, before MeshOf copies anything from the array;
  // exactly LEAF_MESH_LIMIT rows still pass.
  if (array.shape(0) > static_cast<py::ssize_t>(LEAF_MESH_LIMIT)) {
    throw py::value_error(name + ": " + LeafMeshTooBig());
  }
  return array;
}

host::Vector VectorAt(const float* v) {
  return {v[0], v[1], v[2]};
}

std::shared_ptr<const LeafMesh> MeshOf(const py::handle& given, const std::string& name) {
  // Converts any iterable, so a list of arrays works as well as a tuple; anything else raises
  // Python's TypeError.
  const py::tuple items(py::reinterpret_borrow<py::object>(given));
  if (items.size() != 2 && items.size() != 3) {
    throw py::value_error(name + ": a leaf is (points, polygons) or (points, polygons, uvw)");
  }
  const auto points = Rows<Floats>(items[0], {3}, name, "points must be an (N, 3) float32 array");
  const auto polygons =
      Rows<Indices>(items[1], {4}, name, "polygons must be an (M, 4) int32 array");
  auto mesh = std::make_shared<LeafMesh>();
  // The C order that Floats asks for puts a row's three numbers side by side, so a pointer to the
  // first is enough for VectorAt.
  for (py::ssize_t i = 0; i < points.shape(0); ++i) {
    mesh->points.push_back(VectorAt(points.data(i, 0)));
  }
  for (py::ssize_t i = 0; i < polygons.shape(0); ++i) {
    const int32_t* c = polygons.data(i, 0);
    mesh->polygons.push_back({c[0], c[1], c[2], c[3]});
  }
  if (items.size() == 3) {
    const auto uvw = Rows<Floats>(items[2], {4, 3}, name, "uvw must be an (M, 4, 3) float32 array");
    // Rows of uvw and polygons are matched by position: 12 polygons need uvw of shape (12, 4, 3).
    // Without a third item the mesh's uvs stay empty.
    if (uvw.shape(0) != polygons.shape(0)) {
      throw py::value_error(name + ": uvw has " + std::to_string(uvw.shape(0)) + " rows for " +
                            std::to_string(polygons.shape(0)) + " polygons");
    }
    for (py::ssize_t i = 0; i < uvw.shape(0); ++i) {
      mesh->uvs.push_back({VectorAt(uvw.data(i, 0, 0)), VectorAt(uvw.data(i, 1, 0)),
                           VectorAt(uvw.data(i, 2, 0)), VectorAt(uvw.data(i, 3, 0))});
    }
  }
  return mesh;
}

// Slot i's source, or none when neither the arguments nor the preset fill it.
std::optional<LeafChoice> SlotChoice(const Preset& preset, const py::tuple& given, size_t i) {
  const std::string name = "leaves[" + std::to_string(i) + "]";
  // Tested before the preset, so a preset that names a file still builds when arrays are given for
  // that slot.
  if (i < given.size() && !given[i].is_none()) {
    return LeafChoice{"", name, LeafBuffers::Beside, MeshOf(given[i], name)};
  }
  if (i >= preset.leaves.size()) return std::nullopt;
  if (preset.leaves[i] != BUILTIN_LEAF) {
    throw py::value_error("preset: " + name + " is the file \"" + preset.leaves[i] +
                          "\"; pass its mesh as arrays in leaves= instead");
  }
  return LeafChoice{std::string(BUILTIN_LEAF), std::string(BUILTIN_LEAF)};
}

}  // namespace

std::vector<LeafChoice> LeafChoicesOf(const Preset& preset, const py::object& leaves) {
  const py::tuple given = leaves.is_none() ? py::tuple() : py::tuple(leaves);
  if (given.size() > 2) {
    throw py::value_error("leaves: at most two leaf sources, not " + std::to_string(given.size()));
  }
  std::vector<std::optional<LeafChoice>> slots;
  // Goes to the longer of the two: with one item given and two preset entries, slot 1 comes from
  // the preset.
  for (size_t i = 0; i < std::max(given.size(), preset.leaves.size()); ++i) {
    slots.push_back(SlotChoice(preset, given, i));
  }
  while (!slots.empty() && !slots.back()) slots.pop_back();
  // Empty slots at the end are gone by now, so (None, None) with a preset without leaves gives an
  // empty list, and an empty slot met below has a filled one after it.
  std::vector<LeafChoice> choices;
  for (std::optional<LeafChoice>& slot : slots) {
    // The generator takes its sources as its first children, so slot 1 needs slot 0.
    if (!slot)
      throw py::value_error("leaves[1] is given but leaves[0] is empty; fill slot 0 first");
    choices.push_back(std::move(*slot));
  }
  return choices;
}

}  // namespace app
