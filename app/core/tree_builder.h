// One build of a tree, the path shared by `sylvek build` and the editor server: a new generator
// object from the session, a preset's edits written into its container, the leaf sources under
// it, and the output it gives.
#pragma once

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/core/leaf_mesh.h"
#include "app/core/leaf_sources.h"
#include "app/core/preset.h"
#include "app/core/session.h"
#include "app/core/tree_output.h"
#include "host/node_data.h"

namespace app {

// Why a build gave no tree; each kind maps to one exit code of the command and one HTTP status
// of the server.
enum class BuildFailure {
  None,
  Internal,   // the host could not make the generator or allocate the tree; a module fault
  Input,      // a leaf source or texture file cannot be read, or there are more than two leaves
  Refused,    // the module declined the settings (capacities, limits, work budget); its reason
  Cancelled,  // the cancel flag was set during the build
};

struct BuildError {
  BuildFailure kind = BuildFailure::None;
  std::string input;   // what the reason is about: "generator", a leaf source, "tree", "build"
  std::string reason;  // ready to show, without the input
};

// A leaf source: what LoadLeafSource reads (BUILTIN_LEAF or a mesh file), the name the
// embedded preset records for it, and where the files it refers to may come from; or, when
// `mesh` is given, that mesh in the host's space (a caller's arrays), and `source` is unused.
struct LeafChoice {
  std::string source;
  std::string name;
  LeafBuffers buffers = LeafBuffers::Beside;
  std::shared_ptr<const LeafMesh> mesh = nullptr;
};

// The threads a build may use: one per core.
int BuildThreads();

// A generator object and, once evaluated, its output. It owns the generator, and so its leaf
// sources and output; the session must outlive it.
class TreeBuild {
 public:
  TreeBuild() = default;
  ~TreeBuild();
  TreeBuild(const TreeBuild&) = delete;
  TreeBuild& operator=(const TreeBuild&) = delete;

  // Makes a new generator, writes `edits` into its container in order, puts the leaf sources
  // under it as its first and second child and records the preset that rebuilds it. Call once.
  // `output` gives the unit OBJ leaf files are read in and the materials the tree gets.
  bool Prepare(const Session& session, const std::vector<ParameterEdit>& edits,
               const std::vector<LeafChoice>& leaves, BuildError* error,
               const OutputSettings& output = {});
  // Asks the prepared generator for its output, as a freshly loaded module would give it
  // (earlier builds of this process leave nothing behind), and takes the module's enabling
  // query after it; no other build of the process comes between. Cancelled when help.cancel is
  // set by the end, whatever the module gave; otherwise, when it gave nothing, the kind and
  // reason of its status (Refused when it names none).
  bool Evaluate(const host::HierarchyHelp& help, BuildError* error);
  // Asks the next Evaluate to record the tree's skeleton into tree().skeleton as well (the
  // exporters' levels of detail, wind data and skin read it); the tree is the same either way.
  void RecordSkeleton(bool record) { recordSkeleton_ = record; }

  host::BaseObject* generator() const { return generator_; }
  const TreeOutput& tree() const { return tree_; }
  double seconds() const { return seconds_; }  // wall time of Evaluate
  // The module's enabling query right after this build, {"<id>": bool, ...} for every
  // parameter of the description.
  const nlohmann::ordered_json& enabled() const { return enabled_; }

 private:
  host::BaseObject* generator_ = nullptr;
  const Catalogue* catalogue_ = nullptr;
  nlohmann::ordered_json enabled_ = nlohmann::ordered_json::object();
  TreeOutput tree_;
  bool recordSkeleton_ = false;
  double seconds_ = 0;
};

// The counts, bounds and phase times of an evaluated build, as `--stats` prints them:
// {"points", "polygons", "instances", "bounds": {"min", "max"}, "seconds": {<phase>..., "build"}}.
nlohmann::ordered_json BuildStats(const TreeBuild& build);

// The module's enabling query for a new generator holding `edits`, as TreeBuild::enabled gives
// it after a build of them, without growing the tree (the build is cancelled before it starts).
nlohmann::ordered_json EnabledBeforeBuild(const Session& session,
                                          const std::vector<ParameterEdit>& edits);

// The module's enabling query taken right after this build (TreeBuild::enabled).
nlohmann::ordered_json EnabledParameters(const TreeBuild& build, const Catalogue& catalogue);

}  // namespace app
