// The Python module `sylvek`: a thin layer over the core's session, presets and tree builds.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/core/leaf_mesh.h"
#include "app/core/preset.h"
#include "app/core/session.h"
#include "app/core/tree_builder.h"
#include "app/core/units.h"
#include "app/python/module_folder.h"
#include "app/python/tree_arrays.h"
#include "host/files.h"
#include "host/operations.h"

namespace py = pybind11;

namespace app {
namespace {

// Thrown by BuildArrays for BuildFailure::Refused. A type of its own, registered with pybind11 at
// import, lets Python tell a refusal from the plain RuntimeError of other failures.
struct RefusedError : std::runtime_error {
  using std::runtime_error::runtime_error;
};
// Thrown by BuildArrays for BuildFailure::Cancelled and registered like RefusedError. Neither type
// derives from the other, so catching one does not catch the other.
struct Cancelled : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The flag a build checks; Cancel.cancel() sets it from any thread.
struct CancelFlag {
  // Atomic because the build reads it without the GIL while another Python thread may set it.
  // cancel() is its one writer and nothing sets it back to false, so a new build needs a new
  // Cancel.
  std::atomic<bool> set{false};
};

// The one session of the process, opened with the module and never closed: its loaded plug-in
// must outlive every object Python still holds at exit.
struct ModuleState {
  // The folder under which both the plug-ins (lib/sylvek/plugins) and the shipped presets
  // (share/sylvek/presets) are found.
  std::filesystem::path prefix;
  // A plain pointer on purpose: destroying ModuleState at process exit leaves the session alone.
  // Null until OpenSession succeeds.
  Session* session = nullptr;
};

// The state is made on the first call and shared by the whole process. OpenSession fills it during
// import; afterwards the bound functions just read it.
ModuleState& State() {
  static ModuleState state;
  return state;
}

// Needs OpenSession to have succeeded, since the pointer is not checked. The module's import
// guarantees it: a failed open raises ImportError before a function is bound.
const Session& TheSession() {
  return *State().session;
}

// Finds the prefix, then opens the session from the plug-ins below it. Either failure becomes an
// ImportError carrying the reason, so Python never gets a module without a session.
void OpenSession() {
  std::string error;
  ModuleState& state = State();
  state.prefix = ModulePrefix(&error);
  if (state.prefix.empty()) throw py::import_error("sylvek: " + error);
  std::unique_ptr<Session> session = Session::Open(state.prefix / "lib/sylvek/plugins", &error);
  if (!session) throw py::import_error("sylvek: " + error);
  // Gives up ownership without closing; left in the unique_ptr, the session would be destroyed
  // when this function returns.
  state.session = session.release();
}

py::object JsonModule() {
  return py::module_::import("json");
}

py::object FromJsonText(const std::string& text) {
  return JsonModule().attr("loads")(text);
}

// A preset dict read as the command reads a preset file; ValueError with the reason when not.
Preset PresetOf(const py::dict& preset) {
  // With allow_nan=False, Python's json raises ValueError for a NaN or an infinity instead of
  // writing a word that is not JSON. This calls into Python, so PresetOf needs the GIL.
  const std::string text = py::str(JsonModule().attr("dumps")(preset, py::arg("allow_nan") = false));
  Preset result;
  std::string error;
  const PresetRules rules{&TheSession().catalogue(), false};
  if (!ParsePreset(text, "preset", rules, &result, &error)) throw py::value_error(error);
  return result;
}

// "deg" for angles (their values stay radians), "cm" for lengths, "%" for percentages.
std::string UnitName(const std::string& unit) {
  if (unit == "degrees") return "deg";
  if (unit == "length") return std::string(LengthUnitName(HOST_UNIT));
  if (unit == "percent") return "%";
  return unit;
}

// Turns a host value into the matching Python object by trying the variant's types in turn. A null
// pointer, or a type not listed here, becomes None. The result holds its own copy, so the host
// value may be freed afterwards.
py::object ValueObject(const host::Value* value) {
  if (!value) return py::none();
  if (auto* i = std::get_if<int32_t>(value)) return py::int_(*i);
  if (auto* b = std::get_if<bool>(value)) return py::bool_(*b);
  if (auto* d = std::get_if<double>(value)) return py::float_(*d);
  if (auto* s = std::get_if<std::string>(value)) return py::str(*s);
  if (auto* v = std::get_if<host::Vector>(value)) return py::make_tuple(v->x, v->y, v->z);
  return py::none();
}

py::object Optional(const std::optional<double>& value) {
  return value ? py::object(py::float_(*value)) : py::none();
}

// Falls back to the group's own name when the description does not list it, so the entry still has
// a label to show.
std::string GroupLabel(const host::Description& description, const std::string& group) {
  for (const host::DescriptionGroup& g : description.groups) {
    if (g.name == group) return g.label;
  }
  return group;
}

// Joins the static description of each parameter with its initial value, which is read from a
// generator made just for this call and freed at the end.
py::list Parameters() {
  const host::Description& description = *TheSession().catalogue().description;
  host::BaseObject* generator = TheSession().NewGenerator();
  if (!generator) throw std::runtime_error("generator: the host could not make one");
  py::list all;
  for (const host::ParameterDescription& p : description.parameters) {
    py::dict entry;
    entry["id"] = p.id;
    entry["identifier"] = p.identifier;
    entry["type"] = host::TypeName(p.type);
    entry["unit"] = UnitName(p.unit);
    entry["min"] = Optional(p.min);
    entry["max"] = Optional(p.max);
    // Whole numbers step by 1; the other types have no step to report and give None.
    entry["step"] = p.type == host::ValueType::Int32 ? py::object(py::int_(1)) : py::none();
    entry["group"] = p.group;
    entry["group_label"] = GroupLabel(description, p.group);
    entry["label"] = p.label;
    entry["read_only"] = p.readOnly;
    // A parameter the new generator holds no value for gives None. The value is turned into a
    // Python object here, before the generator is freed below.
    entry["initial"] = ValueObject(generator->Data().Find(p.id));
    all.append(entry);
  }
  host::FreeObject(generator);
  return all;
}

// Works in three stages: the preset is parsed with the GIL held, the host is asked without it, and
// the result dict is filled once it is held again.
py::dict Enabled(const py::dict& preset) {
  const Preset read = PresetOf(preset);
  nlohmann::ordered_json enabled;
  {
    // Lets other Python threads run meanwhile. No Python object may be touched until this block
    // ends and the GIL is taken back.
    py::gil_scoped_release free;
    enabled = EnabledBeforeBuild(TheSession(), read.edits);
  }
  py::dict result;
  for (const host::ParameterDescription& p : TheSession().catalogue().description->parameters) {
    // The JSON object is keyed by the id in decimal, so id 12 is looked up as "12". A parameter
    // missing from it counts as disabled.
    const auto found = enabled.find(std::to_string(p.id));
    result[py::str(p.identifier)] = found != enabled.end() && found->get<bool>();
  }
  return result;
}

py::dict Presets() {
  const std::filesystem::path folder = State().prefix / "share/sylvek/presets";
  std::vector<std::filesystem::path> files;
  std::error_code ec;
  // With the error code passed, a folder that cannot be opened gives an empty loop, and so an
  // empty dict, instead of an exception.
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    if (entry.path().extension() == ".json") files.push_back(entry.path());
  }
  // Directory order is unspecified, and a Python dict keeps the order of insertion; sorting makes
  // the presets come out in the same order each time.
  std::sort(files.begin(), files.end());
  py::dict presets;
  for (const std::filesystem::path& file : files) {
    std::string text, error;
    if (!host::ReadFile(file, &text, &error)) throw py::value_error(file.string() + ": " + error);
    // Keyed by the file name without its extension: "oak.json" becomes "oak".
    presets[py::str(file.stem().string())] = FromJsonText(text);
  }
  return presets;
}

py::object DefaultPreset() {
  host::BaseObject* generator = TheSession().NewGenerator();
  if (!generator) throw std::runtime_error("generator: the host could not make one");
  // The text is written while the generator is alive, since it is made from the generator's data;
  // freeing comes after. The built-in leaf is passed as the one leaf source.
  const std::string text = PresetJson(generator->Data(), TheSession().catalogue(),
                                      {std::string(BUILTIN_LEAF)});
  host::FreeObject(generator);
  return FromJsonText(text);
}

using Points = py::array_t<float, py::array::c_style | py::array::forcecast>;
using Corners = py::array_t<int32_t, py::array::c_style | py::array::forcecast>;

// Writes a shape as Python prints a tuple, for error messages: "(5, 3)" for two dimensions and
// "(5,)", with its trailing comma, for one.
std::string ShapeText(const py::array& a) {
  std::string text = "(";
  for (py::ssize_t i = 0; i < a.ndim(); ++i) text += (i ? ", " : "") + std::to_string(a.shape(i));
  return text + (a.ndim() == 1 ? ",)" : ")");
}

// A leaf given as (points (N,3), polygons (M,4)) or with UVWs (M,4,3) as a third item.
std::shared_ptr<const LeafMesh> LeafOf(const py::handle& given, const std::string& name) {
  const py::tuple items = py::tuple(py::reinterpret_borrow<py::object>(given));
  if (items.size() != 2 && items.size() != 3) {
    throw py::value_error(name + ": a leaf is (points, polygons) or (points, polygons, uvw)");
  }
  // ensure() converts lists and other number types too, and returns a null array instead of
  // throwing when it cannot, hence the null checks below. The aliases ask for C order, so the data
  // is contiguous and the loops may walk it with a bare pointer.
  const Points points = Points::ensure(items[0]);
  const Corners polygons = Corners::ensure(items[1]);
  if (!points || points.ndim() != 2 || points.shape(1) != 3) {
    throw py::value_error(name + ": points must be an (N, 3) float32 array, not " +
                          (points ? ShapeText(points) : std::string("that")));
  }
  if (!polygons || polygons.ndim() != 2 || polygons.shape(1) != 4) {
    throw py::value_error(name + ": polygons must be an (M, 4) int32 array, not " +
                          (polygons ? ShapeText(polygons) : std::string("that")));
  }
  auto mesh = std::make_shared<LeafMesh>();
  // Checked before the copy, so an oversized mesh is refused without first being duplicated.
  if (points.shape(0) > static_cast<py::ssize_t>(LEAF_MESH_LIMIT) ||
      polygons.shape(0) > static_cast<py::ssize_t>(LEAF_MESH_LIMIT)) {
    throw py::value_error(name + ": " + LeafMeshTooBig());
  }
  const float* p = points.data();
  for (py::ssize_t i = 0; i < points.shape(0); ++i, p += 3) mesh->points.push_back({p[0], p[1], p[2]});
  const int32_t* c = polygons.data();
  for (py::ssize_t i = 0; i < polygons.shape(0); ++i, c += 4) {
    mesh->polygons.push_back({c[0], c[1], c[2], c[3]});
  }
  if (items.size() == 3) {
    const Points uvw = Points::ensure(items[2]);
    // The first dimension must match the polygons, as UVWs are paired with them by index. A mesh
    // thus has either no UVWs or one entry per polygon.
    if (!uvw || uvw.ndim() != 3 || uvw.shape(0) != polygons.shape(0) || uvw.shape(1) != 4 ||
        uvw.shape(2) != 3) {
      throw py::value_error(name + ": uvw must be an (M, 4, 3) float32 array for M polygons");
    }
    // Each polygon takes 12 floats, 4 corners of 3, so polygon 2 starts at float 24.
    const float* u = uvw.data();
    for (py::ssize_t i = 0; i < uvw.shape(0); ++i, u += 12) {
      mesh->uvs.push_back({{u[0], u[1], u[2]}, {u[3], u[4], u[5]}, {u[6], u[7], u[8]},
                           {u[9], u[10], u[11]}});
    }
  }
  return mesh;
}

// The leaf slots: a given mesh, else the preset's entry when it is the built-in leaf. A preset's
// leaf files are refused: the module takes meshes, not paths.
std::vector<LeafChoice> LeafChoices(const Preset& preset, const py::object& leaves) {
  const py::tuple given = leaves.is_none() ? py::tuple() : py::tuple(leaves);
  if (given.size() > 2) {
    throw py::value_error("leaves: at most two leaf sources, not " + std::to_string(given.size()));
  }
  // The longer list decides. With leaves=(None, mesh) and a preset listing just the built-in leaf
  // there are two slots: slot 0 falls back to the preset, slot 1 takes the mesh.
  const size_t slots = std::max(given.size(), preset.leaves.size());
  std::vector<LeafChoice> choices;
  for (size_t i = 0; i < slots; ++i) {
    const std::string name = "leaves[" + std::to_string(i) + "]";
    LeafChoice choice;
    choice.name = name;
    // A given mesh wins over the preset's entry, so a preset naming a leaf file is still accepted
    // when that slot's mesh is passed.
    if (i < given.size() && !given[i].is_none()) {
      choice.mesh = LeafOf(given[i], name);
    } else if (i < preset.leaves.size() && preset.leaves[i] == BUILTIN_LEAF) {
      choice.source = choice.name = std::string(BUILTIN_LEAF);
    } else if (i < preset.leaves.size()) {
      throw py::value_error("preset: leaves[" + std::to_string(i) + "] is the file \"" +
                            preset.leaves[i] + "\"; pass its mesh as arrays in leaves= instead");
    } else {
      choices.push_back(std::move(choice));
      continue;  // an empty slot: allowed only at the end
    }
    // Refuses a gap: leaves=(None, mesh) with no preset leaves puts an empty choice in slot 0, and
    // slot 1 then fails here.
    if (!choices.empty() && !choices.back().mesh && choices.back().source.empty()) {
      throw py::value_error(name + " is given but leaves[0] is empty; fill slot 0 first");
    }
    choices.push_back(std::move(choice));
  }
  // Drops the empty slots at the end, so the default (None, None) with a preset without leaves
  // gives an empty list.
  while (!choices.empty() && !choices.back().mesh && choices.back().source.empty()) {
    choices.pop_back();
  }
  return choices;
}

// Builds on the calling thread, which holds no GIL; throws the failure.
TreeArrays BuildArrays(const Preset& preset, const std::vector<LeafChoice>& leaves, bool skeleton,
                       const std::atomic<bool>* cancel) {
  TreeBuild build;
  BuildError failure;
  // The order matters: prepare, choose whether to record the skeleton, then evaluate. The arrays
  // are taken while `build` still owns the tree. A failure of either step falls through to the
  // switch below.
  if (build.Prepare(TheSession(), preset.edits, leaves, &failure, preset.output)) {
    build.RecordSkeleton(skeleton);
    host::HierarchyHelp help;
    help.threads = BuildThreads();
    help.cancel = cancel;
    if (build.Evaluate(help, &failure)) return ArraysOf(build.tree(), skeleton);
  }
  // Throws C++ exceptions only, as Python may not be called here. pybind11 translates them later:
  // invalid_argument becomes ValueError and runtime_error becomes RuntimeError.
  switch (failure.kind) {
    case BuildFailure::Refused:
      throw RefusedError(failure.reason);
    case BuildFailure::Cancelled:
      throw Cancelled(failure.reason);
    case BuildFailure::Input:
      throw std::invalid_argument(failure.input + ": " + failure.reason);
    default:
      throw std::runtime_error(failure.input + ": " + failure.reason);
  }
}

// A numpy array owning `values`, without a copy.
template <class T>
py::array_t<T> Array(std::vector<T>&& values, std::vector<py::ssize_t> shape) {
  // Moving the vector to the heap keeps its buffer, so no element is copied. The capsule deletes
  // it once the last array referring to it is gone.
  auto* owned = new std::vector<T>(std::move(values));
  py::capsule owner(owned, [](void* p) { delete static_cast<std::vector<T>*>(p); });
  // Passing `owner` as the base is what makes pybind11 use the memory in place; without a base it
  // would copy. The shape's product must equal the number of values.
  return py::array_t<T>(shape, owned->data(), owner);
}

py::ssize_t Count(size_t values, size_t per) {
  return static_cast<py::ssize_t>(values / per);
}

py::dict SkeletonDict(SkeletonArrays&& s) {
  py::dict d;
  // Counted before the moves below, which leave the vectors empty. Rings and leaves are counted
  // the same way.
  const py::ssize_t tubes = Count(s.tubeParent.size(), 1);
  d["tube_parent"] = Array(std::move(s.tubeParent), {tubes});
  d["tube_depth"] = Array(std::move(s.tubeDepth), {tubes});
  d["tube_kind"] = Array(std::move(s.tubeKind), {tubes});
  d["tube_sides"] = Array(std::move(s.tubeSides), {tubes});
  d["tube_first_segment"] = Array(std::move(s.tubeFirstSegment), {tubes});
  d["tube_segment_count"] = Array(std::move(s.tubeSegmentCount), {tubes});
  d["tube_first_point"] = Array(std::move(s.tubeFirstPoint), {tubes});
  d["tube_first_polygon"] = Array(std::move(s.tubeFirstPolygon), {tubes});
  d["tube_first_ring"] = Array(std::move(s.tubeFirstRing), {tubes});
  d["tube_ring_count"] = Array(std::move(s.tubeRingCount), {tubes});
  const py::ssize_t rings = Count(s.ringRadius.size(), 1);
  d["ring_centre"] = Array(std::move(s.ringCentre), {rings, 3});
  d["ring_radius"] = Array(std::move(s.ringRadius), {rings});
  d["ring_boundary"] = Array(std::move(s.ringBoundary), {rings});
  const py::ssize_t leaves = Count(s.leafTube.size(), 1);
  d["leaf_tube"] = Array(std::move(s.leafTube), {leaves});
  d["leaf_segment"] = Array(std::move(s.leafSegment), {leaves});
  return d;
}

// What Python holds of a build: numpy arrays only.
struct Tree {
  py::object points, quads, uvw, leafSlots, leafMatrices, skeleton;
};

Tree TreeOf(TreeArrays&& a) {
  Tree t;
  // Counted first because `quads` is moved before `uvw` needs the same number; likewise for the
  // instances.
  const py::ssize_t polygons = Count(a.quads.size(), 4);
  const py::ssize_t instances = Count(a.leafSlots.size(), 1);
  // Reading the size beside std::move is fine: Array takes an rvalue reference, so the vector is
  // emptied only inside the call, after its arguments are evaluated.
  t.points = Array(std::move(a.points), {Count(a.points.size(), 3), 3});
  t.quads = Array(std::move(a.quads), {polygons, 4});
  t.uvw = Array(std::move(a.uvw), {polygons, 4, 3});
  t.leafSlots = Array(std::move(a.leafSlots), {instances});
  t.leafMatrices = Array(std::move(a.leafMatrices), {instances, 4, 4});
  t.skeleton = a.hasSkeleton ? py::object(SkeletonDict(std::move(a.skeleton))) : py::none();
  return t;
}

// Reads everything it needs from Python first, builds without the GIL, then wraps the arrays with
// the GIL held again.
Tree Build(const py::dict& preset, const py::object& leaves, bool skeleton,
           const py::object& cancel) {
  const Preset read = PresetOf(preset);
  const std::vector<LeafChoice> choices = LeafChoices(read, leaves);
  const std::atomic<bool>* flag = nullptr;
  // Points into the Python Cancel object, which the `cancel` argument keeps alive until the build
  // returns.
  if (!cancel.is_none()) flag = &cancel.cast<CancelFlag&>().set;  // TypeError for another type
  TreeArrays arrays;
  {
    // Without this release, no other Python thread could run to call cancel() during the build. If
    // the build throws, leaving the block takes the GIL back before pybind11 makes the Python
    // exception.
    py::gil_scoped_release free;
    arrays = BuildArrays(read, choices, skeleton, flag);
  }
  return TreeOf(std::move(arrays));
}

}  // namespace
}  // namespace app

PYBIND11_MODULE(sylvek, m) {
  using namespace app;
  m.doc() = "Sylvek, the procedural tree generator: parameters, presets and builds as numpy arrays";
  // Comes before the registrations, so a failed open ends the import at once.
  OpenSession();
  py::register_exception<RefusedError>(m, "RefusedError");
  py::register_exception<Cancelled>(m, "Cancelled");
  m.attr("unit") = std::string(LengthUnitName(HOST_UNIT));

  py::class_<CancelFlag>(m, "Cancel", "A flag that stops the builds it is given to.")
      .def(py::init<>())
      .def("cancel", [](CancelFlag& c) { c.set = true; }, "Stops the build at its next check.")
      .def_property_readonly("cancelled", [](const CancelFlag& c) { return c.set.load(); });

  py::class_<Tree>(m, "Tree", "A built tree as numpy arrays, in host units (cm).")
      .def_readonly("points", &Tree::points, "(N, 3) float32")
      .def_readonly("quads", &Tree::quads, "(M, 4) int32; a triangle repeats its third index")
      .def_readonly("uvw", &Tree::uvw, "(M, 4, 3) float32, one UVW per polygon corner")
      .def_readonly("leaf_slots", &Tree::leafSlots, "(K,) int32, the leaf source of each instance")
      .def_readonly("leaf_matrices", &Tree::leafMatrices,
                    "(K, 4, 4) float32, row-major for column vectors: p' = M @ [p, 1]")
      .def_readonly("skeleton", &Tree::skeleton, "None, or a dict of arrays (build(skeleton=True))");

  m.def("parameters", &Parameters, "One dict per parameter, in the description's order.");
  m.def("enabled", &Enabled, py::arg("preset"),
        "identifier -> whether the module enables the parameter for this preset.");
  m.def("presets", &Presets, "The shipped species presets by name.");
  m.def("default_preset", &DefaultPreset, "The preset of the default tree.");
  // The default for `leaves` is made once at import and shared by the calls; being a tuple, it
  // cannot be changed between them.
  m.def("build", &Build, py::arg("preset"), py::arg("leaves") = py::make_tuple(py::none(), py::none()),
        py::arg("skeleton") = false, py::arg("cancel") = py::none(),
        "Builds a tree; RefusedError with the module's reason, Cancelled when cancel.cancel() "
        "was called during the build.");
}
