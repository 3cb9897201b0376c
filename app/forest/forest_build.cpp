// Building a forest: presets, distinct trees, the stand's glTF and its picture.
#include "app/forest/forest_build.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <memory>
#include <new>

#include "app/core/tree_builder.h"
#include "app/export/gltf.h"
#include "app/forest/stand_preview.h"
#include "app/lod/level_leaves.h"
#include "app/lod/lod.h"
#include "app/lod/simplify.h"
#include "app/preview/stand.h"
#include "host/json_input.h"
#include "host/operations.h"
#include "source/plugin/parameter_table.h"

namespace app {
namespace {

namespace fs = std::filesystem;

// Returns false in every case, so a failing step can fill the error and leave in one statement.
// `error` is written without a check and must not be null.
bool Fail(ForestError* error, ForestFailure kind, std::string input, std::string reason) {
  *error = {kind, std::move(input), std::move(reason)};
  return false;
}

// Callers come here only after a build step has returned false, so None cannot mean success and is
// folded into Internal together with real internal failures.
ForestFailure FailureOf(BuildFailure failure) {
  switch (failure) {
    case BuildFailure::Input:
      return ForestFailure::Input;
    case BuildFailure::Refused:
      return ForestFailure::Refused;
    case BuildFailure::Cancelled:
      return ForestFailure::Cancelled;
    case BuildFailure::None:
    case BuildFailure::Internal:
      break;
  }
  return ForestFailure::Internal;
}

// Names a species by its zero-based place in the forest file, so the third one reads "species[2]"
// in messages.
std::string SpeciesField(size_t species) {
  return "species[" + std::to_string(species) + "]";
}

// One distinct tree of the forest and the levels below it.
struct ForestTree {
  TreeBuild build;
  LowerLevels lower;
  // Filled only when more than one level is asked for; BuildTrees takes an empty list to mean the
  // tree has just its full form.
  std::vector<ExportLevel> levels;
  double crownRadius = 0;  // metres, the widest reach from the trunk seen from above
};

// The widest reach of the tree's bounds from its trunk, in metres.
double CrownRadius(const TreeBuild& build) {
  // The bounds are read from the generator's data, so BuildTree calls this after Evaluate. The
  // trunk is taken to stand at the origin and height is ignored: x from -3 to 2 and z from -4 to 1
  // give a reach of 4 host units. The reach is measured along the axes, not to a corner of the
  // box, and the 0.0 keeps it from going negative.
  const host::Vector min = build.generator()->Data().GetVector(sylvek::BOUNDS_MIN);
  const host::Vector max = build.generator()->Data().GetVector(sylvek::BOUNDS_MAX);
  const double reach = std::max({-min.x, max.x, -min.z, max.z, 0.0});
  return reach * FileUnitsPerHostUnit(LengthUnit::Metre);
}

// Takes one preset through Prepare, Evaluate and, for `lod` above 1, the lower levels. Each step
// needs the one before it, and the first failure ends the build with its kind translated for the
// forest's error.
bool BuildTree(const Session& session, const Preset& preset, int lod,
               const std::atomic<bool>* cancel, ForestTree* tree, ForestError* error) {
  std::vector<LeafChoice> choices;
  for (const std::string& leaf : preset.leaves) choices.push_back({leaf, leaf});
  OutputSettings settings = preset.output;
  // A preset that names no unit falls back to the default one, so the build is given a definite
  // unit either way.
  settings.unit = preset.output.unit.value_or(DEFAULT_FILE_UNIT);
  BuildError failure;
  if (!tree->build.Prepare(session, preset.edits, choices, &failure, settings)) {
    return Fail(error, FailureOf(failure.kind), failure.input, failure.reason);
  }
  // Has to be asked for before Evaluate runs; only a build that goes on to make lower levels
  // requests it.
  tree->build.RecordSkeleton(lod > 1);
  host::HierarchyHelp help;
  help.threads = BuildThreads();
  help.cancel = cancel;
  if (!tree->build.Evaluate(help, &failure)) {
    return Fail(error, FailureOf(failure.kind), failure.input, failure.reason);
  }
  tree->crownRadius = CrownRadius(tree->build);
  // The full tree counts as the first level, so a `lod` of 1 or less is finished here with
  // `levels` left empty.
  if (lod <= 1) return true;
  LodOptions options;
  options.levels = lod;
  options.impostor.cancel = cancel;
  std::string why;
  if (!BuildLowerLevels(tree->build.tree(), options, &tree->lower, &why)) {
    // BuildLowerLevels reports only false and a text, so the flag is read again to tell a
    // cancelled build from a broken one. `cancel` may be null, which means the build cannot be
    // cancelled.
    if (cancel && cancel->load()) return Fail(error, ForestFailure::Cancelled, "lod", why);
    return Fail(error, ForestFailure::Internal, "lod", why);
  }
  // A scratch set of options: ExportLevelsTo fills a whole ExportOptions, and only its list of
  // levels is kept.
  ExportOptions levels;
  ExportLevelsTo(tree->lower, &levels);
  tree->levels = levels.lowerLevels;
  return true;
}

// A stand seen whole shows a leaf a pixel or two across, and the picture keeps every distinct
// tree: its leaves are cards of a few triangles, every PICTURE_LEAF_STEP-th of them kept and
// grown to cover the crown as before, as a lower level of detail does, and its bark a
// PICTURE_BARK_SHARE of its triangles.
constexpr size_t PICTURE_LEAF_TRIANGLES = 2;
constexpr size_t PICTURE_BARK_SHARE = 4;     // one in
constexpr float PICTURE_LEAF_ERROR = 0.25f;  // of the leaf's size: its outline may go
constexpr int PICTURE_LEAF_STEP = 4;

// Hands `tree` to the picture with a simpler bark and fewer, simpler leaves.
bool AddToPicture(const TreeOutput& tree, StandRenderer* renderer, std::string* error) {
  // These own the simplified meshes, while `standIns` holds bare pointers to them. They, and
  // `bark` and `leaves` below, must therefore stay alive until AddTree has returned.
  std::array<std::unique_ptr<host::PolygonObject>, 2> simpler;
  preview::StandIns standIns;
  for (size_t slot = 0; slot < simpler.size(); ++slot) {
    if (!tree.leafSources[slot]) continue;
    simpler[slot] =
        SimplifyMesh(*tree.leafSources[slot], PICTURE_LEAF_TRIANGLES, PICTURE_LEAF_ERROR);
    standIns.shapes[slot] = simpler[slot].get();
  }
  std::unique_ptr<host::PolygonObject> bark;
  if (const host::PolygonObject* mesh = TreeMesh(tree)) {
    // The target is a whole-number division: a bark of 10,001 triangles aims for 2,500, and one of
    // fewer than 4 aims for 0.
    bark = SimplifyMesh(*mesh, TriangleCount(*mesh) / PICTURE_BARK_SHARE);
    standIns.bark = bark.get();
  }
  // A temporary parent that collects the thinned leaves. If it cannot be allocated, or the tree
  // has no output, `standIns.leaves` is left as it was constructed and the tree is still added.
  const std::unique_ptr<host::BaseObject> leaves(host::AllocateObject(host::OBJECT_NULL));
  if (tree.output && leaves) {
    AddThinnedLeaves(tree, PICTURE_LEAF_STEP, ShownBox(tree), *leaves);
    standIns.leaves = leaves.get();
  }
  return renderer->AddTree(tree, FileUnitsPerHostUnit(LengthUnit::Metre), standIns, error);
}

// Species "oak" with seed 7 becomes "oak_s7"; StandPlacements builds the name of each placed copy
// on top of this.
std::string TreeName(const ForestFile& forest, size_t species, int32_t seed) {
  return forest.species[species].name + "_s" + std::to_string(seed);
}

// Builds each (species, seed) tree the placements use once, ordered by species then seed, and
// hands it to `writer` and `renderer` (when given) before the next is built: only one tree is
// held at a time. `index` gets each tree's place and `crowns` its crown radius in metres.
bool BuildTrees(const Session& session, const ForestFile& forest, const std::string& origin,
                const std::vector<nlohmann::json>& presets,
                const std::vector<ForestPlacement>& placements, const std::atomic<bool>* cancel,
                GltfStandWriter* writer, StandRenderer* renderer,
                std::map<std::pair<size_t, int32_t>, size_t>* index, std::vector<double>* crowns,
                ForestError* error) {
  // Emplacing a pair that is already there does nothing, so placements (0, 5), (0, 5) and (1, 2)
  // leave two entries. The 0 only holds the place until the loop below sets the real number.
  for (const ForestPlacement& p : placements) index->emplace(std::pair(p.species, p.seed), 0);
  const PresetRules rules{&session.catalogue(), false};
  for (auto& [key, at] : *index) {
    // The number is taken before this tree's radius is pushed, so it is the radius's position in
    // `crowns`. Trees reach the writer and the renderer in this same order, and any failure ends
    // the loop, so one number serves all three as long as they start out empty.
    at = crowns->size();
    Preset preset;
    std::string why;
    if (!SeededPreset(presets[key.first], key.second, origin + ": " + SpeciesField(key.first),
                      rules, &preset, &why)) {
      return Fail(error, ForestFailure::Input, origin, why);
    }
    // The trees are built one after another, each on all cores.
    ForestTree tree;
    if (!BuildTree(session, preset, forest.lod, cancel, &tree, error)) return false;
    // Recorded even when there is neither writer nor renderer, because the plan from above is
    // drawn from these radii alone.
    crowns->push_back(tree.crownRadius);
    const TreeOutput& output = tree.build.tree();
    if (renderer && !AddToPicture(output, renderer, &why)) {
      return Fail(error, ForestFailure::Internal, "the picture", why);
    }
    if (!writer) continue;
    // Used as it stands when the tree has no lower levels; otherwise the coverage worked out for
    // its levels replaces it.
    double coverage = 0.5;
    if (!tree.levels.empty()) {
      ExportOptions levels;
      ExportLevelsTo(tree.lower, &levels);
      coverage = levels.treeCoverage;
    }
    // `output` refers into `tree`, which is destroyed at the end of this pass, so the pointer
    // handed over here is good only until then.
    writer->AddTree({&output, TreeName(forest, key.first, key.second), tree.levels}, coverage);
  }
  return true;
}

// Turns placements into references to distinct trees, keeping their order. `index` must come from
// the same placements, since at() throws on a pair it does not hold. Placement 12 of "oak_s7" is
// named "oak_s7-12".
std::vector<StandPlacement> StandPlacements(
    const ForestFile& forest, const std::map<std::pair<size_t, int32_t>, size_t>& index,
    const std::vector<ForestPlacement>& placements) {
  std::vector<StandPlacement> stand;
  stand.reserve(placements.size());
  for (const ForestPlacement& p : placements) {
    const std::string name = TreeName(forest, p.species, p.seed) + "-" + std::to_string(p.index);
    stand.push_back({index.at({p.species, p.seed}), p.x, p.z, p.yaw, p.scale, name});
  }
  return stand;
}

std::vector<CrownDisc> CrownsOf(const std::vector<double>& radii,
                                const std::map<std::pair<size_t, int32_t>, size_t>& index,
                                const std::vector<ForestPlacement>& placements) {
  std::vector<CrownDisc> crowns;
  crowns.reserve(placements.size());
  for (const ForestPlacement& p : placements) {
    // The radius belongs to the unscaled tree, so the copy's scale is applied here: a 3 m crown
    // placed at scale 1.5 gives a 4.5 m disc.
    crowns.push_back({p.x, p.z, radii[index.at({p.species, p.seed})] * p.scale, p.species});
  }
  return crowns;
}

// The renderer's counterpart of StandPlacements, without names; the tree numbers follow the order
// in which AddToPicture handed trees over.
std::vector<StandTreeAt> TreesAt(const std::map<std::pair<size_t, int32_t>, size_t>& index,
                                 const std::vector<ForestPlacement>& placements) {
  std::vector<StandTreeAt> trees;
  trees.reserve(placements.size());
  for (const ForestPlacement& p : placements) {
    trees.push_back({index.at({p.species, p.seed}), p.x, p.z, p.yaw, p.scale});
  }
  return trees;
}

// The picture: the plan of crown discs from above, or the stand ray traced.
bool StandImage(const ForestFile& forest, const ForestOutputs& outputs,
                const std::vector<double>& radii,
                const std::map<std::pair<size_t, int32_t>, size_t>& index,
                const std::vector<ForestPlacement>& placements, StandRenderer* renderer,
                Image* picture, std::string* error) {
  // A null renderer is how BuildForest asks for the plan; this branch has no failure to report and
  // leaves `error` alone.
  if (!renderer) {
    *picture = StandPicture(CrownsOf(radii, index, placements), forest.width, forest.depth,
                            outputs.pictureSize);
    return true;
  }
  PreviewOptions options;
  options.width = outputs.pictureSize;
  // The height follows from the width and is rounded to the nearest pixel; a product such as 0.4
  // would round to 0, so at least one row is kept.
  options.height =
      std::max(1, static_cast<int>(std::lround(outputs.pictureSize * STAND_PICTURE_ASPECT)));
  options.cancel = outputs.cancel;
  return renderer->Render(TreesAt(index, placements), forest.width, forest.depth, options, picture,
                          error);
}

}  // namespace

bool LoadForestFile(const fs::path& path, ForestFile* forest, ForestError* error) {
  std::string text, why;
  if (!host::ReadFile(path, &text, &why)) {
    return Fail(error, ForestFailure::Input, path.string(), why);
  }
  // A bare file name has an empty parent path, which becomes "." here. LoadSpeciesPresets later
  // resolves the preset paths against this folder.
  const fs::path folder = path.parent_path().empty() ? fs::path(".") : path.parent_path();
  if (!ParseForestFile(text, path.string(), folder, forest, &why)) {
    // The reason starts with the file's name and the place.
    const std::string lead = path.string() + ":";
    // The search starts at the colon that closes the path, so a ": " within the path itself is
    // passed over. For "stand.json:species[0]: no name" it starts at 10 and finds 21, giving the
    // input "stand.json:species[0]" and the reason "no name".
    const size_t cut = why.find(": ", lead.size() - 1);
    return Fail(error, ForestFailure::Input, why.substr(0, cut), why.substr(cut + 2));
  }
  return true;
}

// Works on a copy, so one parsed document can serve every seed of its species. `preset` must be a
// JSON object, which LoadSpeciesPresets checks before its first call.
bool SeededPreset(const nlohmann::json& preset, int32_t seed, const std::string& origin,
                  const PresetRules& rules, Preset* out, std::string* error) {
  nlohmann::json seeded = preset;
  // Parameters that are not an object are left for PresetFromJson to refuse.
  const bool parameters = !seeded.contains("parameters") || seeded["parameters"].is_object();
  // Where the catalogue has the parameter, the given seed overrides the preset's own, and a
  // missing "parameters" object is created by the assignment. Without the parameter, seed 0 leaves
  // the preset as it is and any other seed is refused.
  if (rules.catalogue->FindByIdentifier(VARIATION_SEED)) {
    if (parameters) seeded["parameters"][VARIATION_SEED] = seed;
  } else if (seed != 0) {
    *error =
        origin + ".seeds: the module has no " + VARIATION_SEED + " parameter; only seed 0 builds";
    return false;
  }
  return PresetFromJson(seeded, origin, rules, out, error);
}

// Appends one document per species in order, so with `presets` empty at the start, presets[i]
// belongs to species[i]; BuildTrees looks them up that way.
bool LoadSpeciesPresets(const ForestFile& forest, const std::string& origin,
                        const PresetRules& rules, std::vector<nlohmann::json>* presets,
                        ForestError* error) {
  for (size_t i = 0; i < forest.species.size(); ++i) {
    const ForestSpecies& species = forest.species[i];
    // An absolute preset path replaces the folder when joined; a relative one is taken from the
    // forest file's folder.
    const fs::path path = forest.folder / species.preset;
    const std::string input = origin + ": " + SpeciesField(i) + ".preset";
    std::string text, why;
    if (!host::ReadFile(path, &text, &why)) {
      return Fail(error, ForestFailure::Input, input, path.string() + ": " + why);
    }
    nlohmann::json& document = presets->emplace_back();
    if (host::ParseJsonInput(text, path.string(), &document, &why) != host::JsonFailure::None) {
      return Fail(error, ForestFailure::Input, input, why);
    }
    if (!document.is_object()) {
      return Fail(error, ForestFailure::Input, input, path.string() + ": is not a preset object");
    }
    Preset checked;
    // The result is thrown away: this only makes a bad preset fail before any tree is built.
    // BuildTrees makes its own preset for each seed.
    if (!SeededPreset(document, species.firstSeed, origin + ": " + SpeciesField(i), rules, &checked,
                      &why)) {
      return Fail(error, ForestFailure::Input, input, why);
    }
  }
  return true;
}

// Runs in a fixed order: presets, then trees, then the glTF, then the picture, the last two using
// the numbers and radii gathered while building. `stats` may be null and is set only on success;
// `error` must not be null.
bool BuildForest(const Session& session, const ForestFile& forest, const std::string& origin,
                 const std::vector<ForestPlacement>& placements, const ForestOutputs& outputs,
                 host::AtomicFiles& files, ForestError* error, ForestStats* stats) {
  using Clock = std::chrono::steady_clock;
  auto since = [](Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
  };
  const auto start = Clock::now();
  std::vector<nlohmann::json> presets;
  const PresetRules rules{&session.catalogue(), false};
  if (!LoadSpeciesPresets(forest, origin, rules, &presets, error)) return false;
  std::map<std::pair<size_t, int32_t>, size_t> index;
  std::vector<double> radii;
  std::unique_ptr<GltfStandWriter> writer;
  if (!outputs.gltf.empty()) {
    ExportOptions options;
    // Either the forest file or the caller can turn instancing on; neither can turn it off for the
    // other.
    options.gpuInstancing = forest.gpuInstancing || outputs.gpuInstancing;
    options.textures = forest.textures;
    options.unit = LengthUnit::Metre;  // the forest's own lengths are metres
    writer = std::make_unique<GltfStandWriter>(outputs.gltf, options, forest.mergeLeaves);
  }
  // The ray-traced picture keeps each tree's geometry as it is built.
  std::unique_ptr<StandRenderer> renderer;
  // Stays null when no picture is wanted or when it is the plan from above, which spares the trees
  // the simplifying in AddToPicture.
  if (!outputs.picture.empty() && !outputs.pictureFromAbove) {
    renderer = std::make_unique<StandRenderer>();
  }
  std::string why;
  try {
    if (!BuildTrees(session, forest, origin, presets, placements, outputs.cancel, writer.get(),
                    renderer.get(), &index, &radii, error)) {
      return false;
    }
  } catch (const std::bad_alloc&) {
    return Fail(error, ForestFailure::Internal, origin, "out of memory");
  }
  // There is one radius per distinct tree, so 500 placements sharing 12 species and seed pairs
  // count as 12. The write time is filled in at the end.
  ForestStats measured{radii.size(), since(start), 0};
  // This span covers rendering the picture as well as writing the files.
  const auto writing = Clock::now();
  if (writer) {
    try {
      if (!writer->Write(StandPlacements(forest, index, placements), files, &why)) {
        return Fail(error, files.Cancelled() ? ForestFailure::Cancelled : ForestFailure::Output,
                    outputs.gltf.string(), why);
      }
    } catch (const std::bad_alloc&) {
      return Fail(error, ForestFailure::Internal, outputs.gltf.string(), "out of memory");
    }
  }
  if (!outputs.picture.empty()) {
    Image picture;
    try {
      if (!StandImage(forest, outputs, radii, index, placements, renderer.get(), &picture, &why)) {
        // Rendering watches the caller's flag directly, so that flag is asked here, whereas the
        // file steps ask `files`.
        const bool cancelled = outputs.cancel && outputs.cancel->load();
        return Fail(error, cancelled ? ForestFailure::Cancelled : ForestFailure::Internal,
                    outputs.picture.string(), why);
      }
    } catch (const std::bad_alloc&) {
      return Fail(error, ForestFailure::Internal, outputs.picture.string(), "out of memory");
    }
    // The pixels are in `picture` by now, so the geometry of all the trees is released before the
    // PNG is written.
    renderer.reset();
    // Borrows `picture` by reference, so it can be called only until this block ends.
    auto write = [&picture](std::ostream& out, std::string* reason) {
      return WritePng(picture, out, reason);
    };
    if (!files.Add(outputs.picture, write, &why)) {
      return Fail(error, files.Cancelled() ? ForestFailure::Cancelled : ForestFailure::Output,
                  outputs.picture.string(), why);
    }
  }
  measured.writeSeconds = since(writing);
  if (stats) *stats = measured;
  return true;
}

}  // namespace app
