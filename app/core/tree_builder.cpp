// One build of a tree, shared by the command and the editor server.
#include "app/core/tree_builder.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>

#include "app/core/leaf_sources.h"
#include "app/materials/materials.h"
#include "host/evaluate.h"
#include "host/ids.h"
#include "host/operations.h"
#include "host/thread_pool.h"
#include "source/plugin/module_ids.h"
#include "source/plugin/parameter_table.h"

namespace app {
namespace {

bool Fail(BuildError* error, BuildFailure kind, std::string input, std::string reason) {
  *error = {kind, std::move(input), std::move(reason)};
  return false;
}

// The module's word on a build without output. A module that gave none is taken to refuse.
BuildFailure FailureOf(const host::OutputStatus& status) {
  switch (status.failure) {
    case host::OutputStatus::Failure::Cancelled:
      return BuildFailure::Cancelled;
    case host::OutputStatus::Failure::Internal:
      return BuildFailure::Internal;
    case host::OutputStatus::Failure::None:
    case host::OutputStatus::Failure::Refused:
      break;
  }
  return BuildFailure::Refused;
}

nlohmann::ordered_json Triple(const host::Vector& v) {
  return {v.x, v.y, v.z};
}

// Builds of this process, one at a time: the module serialises them anyway, and the enabling
// query must answer for the build just made.
std::mutex& BuildLock() {
  static std::mutex lock;
  return lock;
}

nlohmann::ordered_json QueryEnabled(host::BaseObject* generator, const Catalogue* catalogue) {
  nlohmann::ordered_json enabled = nlohmann::ordered_json::object();
  host::ObjectData* data = generator ? generator->NodeData() : nullptr;
  if (!catalogue) return enabled;
  for (const auto& p : catalogue->description->parameters) {
    enabled[std::to_string(p.id)] = data && data->IsEnabled(generator, host::DescId(p.id));
  }
  return enabled;
}

// A float parameter as the build reads it: the container's value, else its reading default.
double BuildReads(const host::ParameterContainer& container, int32_t id) {
  if (const host::Value* value = container.Find(id)) {
    if (const double* d = std::get_if<double>(value)) return *d;
  }
  const sylvek::Parameter* row = sylvek::FindParameter(id);
  const host::Value reading = sylvek::ValueOf(*row, row->readingDefault);
  return std::get<double>(reading);
}

// The bark's material, and each used leaf slot's that its source does not bring: the built-in
// leaf's textured one, a file's flat colour.
bool FillMaterials(const std::vector<LeafChoice>& leaves, const MaterialLooks& looks,
                   const host::ParameterContainer& container, TreeOutput* tree, BuildError* error) {
  const TrunkProportions trunk{BuildReads(container, sylvek::BRANCH_LENGTH),
                               BuildReads(container, sylvek::BRANCH_RADIUS)};
  std::string why;
  if (!MakeBarkMaterial(looks.bark, trunk, &tree->bark, &why)) {
    return Fail(error, BuildFailure::Input, looks.bark.texture, why);
  }
  for (size_t i = 0; i < leaves.size(); ++i) {
    Material& material = tree->leafMaterials[i];
    if (material.Given()) continue;
    if (leaves[i].mesh || leaves[i].source != BUILTIN_LEAF) {
      material = FlatLeafMaterial(looks.leaf);
    } else if (!MakeLeafMaterial(looks.leaf, &material, &why)) {
      return Fail(error, BuildFailure::Input, looks.leaf.texture, why);
    }
  }
  return true;
}

}  // namespace

int BuildThreads() {
  return static_cast<int>(host::CoreCount());
}

TreeBuild::~TreeBuild() {
  host::FreeObject(generator_);
}

bool TreeBuild::Prepare(const Session& session, const std::vector<ParameterEdit>& edits,
                        const std::vector<LeafChoice>& leaves, BuildError* error,
                        const OutputSettings& output) {
  if (leaves.size() > tree_.leafSources.size()) {
    return Fail(error, BuildFailure::Input, "leaves",
                "at most two leaf sources, not " + std::to_string(leaves.size()));
  }
  generator_ = session.NewGenerator();
  if (!generator_)
    return Fail(error, BuildFailure::Internal, "generator", "the host could not make one");
  ApplyEdits(edits, generator_->Data());
  std::vector<std::string> names;
  const LengthUnit objUnit = output.unit.value_or(DEFAULT_FILE_UNIT);
  for (size_t i = 0; i < leaves.size(); ++i) {
    std::string why;
    Material material;
    const LeafReading reading{leaves[i].buffers, objUnit, output.materials.leaf.shape};
    host::PolygonObject* leaf = leaves[i].mesh
                                    ? MakeLeaf(*leaves[i].mesh, leaves[i].name, &why)
                                    : LoadLeafSource(leaves[i].source, &why, reading, &material);
    if (!leaf) return Fail(error, BuildFailure::Input, leaves[i].name, why);
    // A leaf file's own material; the slots left without one get the tree's.
    if (material.Given()) tree_.leafMaterials[i] = std::move(material);
    leaf->InsertUnder(generator_);
    tree_.leafSources[i] = leaf;
    names.push_back(leaves[i].name);
  }
  if (!FillMaterials(leaves, output.materials, generator_->Data(), &tree_, error)) return false;
  tree_.presetJson = PresetJson(generator_->Data(), session.catalogue(), names, output);
  catalogue_ = &session.catalogue();
  return true;
}

bool TreeBuild::Evaluate(const host::HierarchyHelp& help, BuildError* error) {
  {
    // The module keeps state across builds; two requests of the editor must not see each
    // other's, so each build forgets the earlier ones and its query follows it at once.
    std::lock_guard one(BuildLock());
    host::SendMessage(generator_, host::MSG_FORGET_EARLIER_BUILDS, nullptr);
    host::SendMessage(generator_, host::MSG_RECORD_SKELETON, &recordSkeleton_);
    const auto start = std::chrono::steady_clock::now();
    tree_.output = host::EvaluateOutput(generator_, help);
    seconds_ = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    enabled_ = QueryEnabled(generator_, catalogue_);
    if (recordSkeleton_) host::SendMessage(generator_, host::MSG_COPY_SKELETON, &tree_.skeleton);
  }
  if (help.cancel && help.cancel->load()) {
    return Fail(error, BuildFailure::Cancelled, "build", "interrupted; nothing written");
  }
  if (!tree_.output) {
    const host::OutputStatus& status = generator_->Status();
    return Fail(error, FailureOf(status), "tree",
                status.reason.empty() ? "the module gave no output" : status.reason);
  }
  return true;
}

nlohmann::ordered_json BuildStats(const TreeBuild& build) {
  const TreeOutput& tree = build.tree();
  const host::PolygonObject* mesh = TreeMesh(tree);
  int64_t instances = 0;
  for (const host::BaseObject* o = tree.output ? tree.output->FirstChild() : nullptr; o;
       o = o->Next()) {
    instances += o->Type() == host::OBJECT_INSTANCE;
  }
  const host::BaseObject& generator = *build.generator();
  nlohmann::ordered_json stats;
  stats["points"] = mesh ? mesh->PointCount() : 0;
  stats["polygons"] = mesh ? mesh->PolygonCount() : 0;
  stats["instances"] = instances;
  stats["bounds"] = {{"min", Triple(generator.Data().GetVector(sylvek::BOUNDS_MIN))},
                     {"max", Triple(generator.Data().GetVector(sylvek::BOUNDS_MAX))}};
  nlohmann::ordered_json seconds;
  for (const auto& [phase, value] : generator.BuildTimes()) seconds[phase] = value;
  seconds["build"] = build.seconds();
  stats["seconds"] = seconds;
  return stats;
}

nlohmann::ordered_json EnabledBeforeBuild(const Session& session,
                                          const std::vector<ParameterEdit>& edits) {
  host::BaseObject* generator = session.NewGenerator();
  if (generator) ApplyEdits(edits, generator->Data());
  nlohmann::ordered_json enabled;
  {
    // The module answers for the settings its last build read; a build cancelled before it
    // starts reads them and grows nothing.
    const std::atomic<bool> cancelled{true};
    host::HierarchyHelp help;
    help.cancel = &cancelled;
    std::lock_guard one(BuildLock());
    if (generator) {
      host::SendMessage(generator, host::MSG_FORGET_EARLIER_BUILDS, nullptr);
      host::EvaluateOutput(generator, help);
    }
    enabled = QueryEnabled(generator, &session.catalogue());
  }
  host::FreeObject(generator);
  return enabled;
}

nlohmann::ordered_json EnabledParameters(const TreeBuild& build, const Catalogue&) {
  return build.enabled();
}

}  // namespace app
