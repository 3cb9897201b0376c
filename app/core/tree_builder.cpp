// One build of a tree, shared by the command and the editor server.
#include "app/core/tree_builder.h"

#include <algorithm>
#include <chrono>

#include "app/core/leaf_sources.h"
#include "host/evaluate.h"
#include "host/ids.h"
#include "host/operations.h"
#include "host/thread_pool.h"
#include "source/plugin/module_ids.h"

namespace app {
namespace {

bool Fail(BuildError* error, BuildFailure kind, std::string input, std::string reason) {
  *error = {kind, std::move(input), std::move(reason)};
  return false;
}

nlohmann::ordered_json Triple(const host::Vector& v) {
  return {v.x, v.y, v.z};
}

}  // namespace

int BuildThreads() {
  return static_cast<int>(host::CoreCount());
}

TreeBuild::~TreeBuild() {
  host::FreeObject(generator_);
}

bool TreeBuild::Prepare(const Session& session, const std::vector<ParameterEdit>& edits,
                        const std::vector<LeafChoice>& leaves, BuildError* error) {
  if (leaves.size() > tree_.leafSources.size()) {
    return Fail(error, BuildFailure::Input, "leaves",
                "at most two leaf sources, not " + std::to_string(leaves.size()));
  }
  generator_ = session.NewGenerator();
  if (!generator_)
    return Fail(error, BuildFailure::Internal, "generator", "the host could not make one");
  ApplyEdits(edits, generator_->Data());
  std::vector<std::string> names;
  for (size_t i = 0; i < leaves.size(); ++i) {
    std::string why;
    host::PolygonObject* leaf = LoadLeafSource(leaves[i].source, &why);
    if (!leaf) return Fail(error, BuildFailure::Input, leaves[i].name, why);
    leaf->InsertUnder(generator_);
    tree_.leafSources[i] = leaf;
    names.push_back(leaves[i].name);
  }
  tree_.presetJson = PresetJson(generator_->Data(), session.catalogue(), names);
  return true;
}

bool TreeBuild::Evaluate(const host::HierarchyHelp& help, BuildError* error) {
  const auto start = std::chrono::steady_clock::now();
  tree_.output = host::EvaluateOutput(generator_, help);
  seconds_ = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (help.cancel && help.cancel->load()) {
    return Fail(error, BuildFailure::Cancelled, "build", "interrupted; nothing written");
  }
  if (!tree_.output) {
    const std::string& reason = generator_->Status();
    return Fail(error, BuildFailure::Refused, "tree",
                reason.empty() ? "the module gave no output" : reason);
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

nlohmann::ordered_json EnabledParameters(const TreeBuild& build, const Catalogue& catalogue) {
  nlohmann::ordered_json enabled = nlohmann::ordered_json::object();
  host::BaseObject* generator = build.generator();
  host::ObjectData* data = generator ? generator->NodeData() : nullptr;
  for (const auto& p : catalogue.description->parameters) {
    enabled[std::to_string(p.id)] = data && data->IsEnabled(generator, host::DescId(p.id));
  }
  return enabled;
}

}  // namespace app
