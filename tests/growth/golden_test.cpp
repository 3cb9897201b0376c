// Whole trees over a table of settings hash to the bits they had when the walk was written
// plainly; any change of arithmetic or order shows here.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "host/operations.h"
#include "source/growth/driver.h"
#include "tests/growth/golden_trees.h"

namespace sylvek {
namespace {

// Builds trees from fixed settings and folds mesh, UVW, instance and bounds bytes into two running
// hashes, which the tests compare with pinned numbers. Settings fills the input, MixBuild builds
// from it, hashes the result and frees it. One hash runs on across builds while the tests put the
// per-tree hash back to its start between trees. Both depend on the order of the bytes, so the
// order of the Mix calls and of the cases is part of what is pinned.
constexpr uint64_t FNV_OFFSET = 1469598103934665603ull;

// One hash over all trees, and one of the current tree alone, so a change names its tree.
struct Fnv1a {
  uint64_t h = FNV_OFFSET;
  uint64_t tree = FNV_OFFSET;
  void Mix(const void* data, size_t size) {
    // The size is tested before it is decremented, so a size of 0 mixes nothing and leaves both
    // hashes as they were.
    for (const auto* b = static_cast<const unsigned char*>(data); size--; ++b) {
      h = (h ^ *b) * 1099511628211ull;
      tree = (tree ^ *b) * 1099511628211ull;
    }
  }
};

BuildInput Settings(bool limitDepth, int children, float gravity, float wobble, int leafSegments,
                    int leafCount, bool roots, float variation) {
  BuildInput s;
  BranchSystem& b = s.branch;
  b.levels = 3;
  b.segmentsPerLevel = 3;
  b.children = children;
  b.tilt = 0.733f;
  b.twist = 0.436f;
  b.lengthRatio = 0.7f;
  b.childScale = 0.8f;
  b.length = 115;
  b.radius = 10;
  b.sides = 7;
  b.bendX = 0.07f;
  b.bendZ = -0.05f;
  b.gravity = gravity;
  b.limitDepth = limitDepth;
  // Used unclamped, since MixBuild does not call PrepareBuild: the values passed here, 0 and 2,
  // lie below the bound 3 * 3 - 1 = 8.
  b.leafSegments = leafSegments;
  b.leafCount = leafCount;
  b.leafPitch = 0.3f;
  b.leafRoll = 0.2f;
  b.leafSpin = 0.4f;
  b.leafAlign = 40;
  b.leafRatio = 60;
  b.leafScaleGradient = -50;
  const float v = variation;
  // Filled by position, with wobble in the first and tenth places. Reordering the fields of the
  // struct would move these values without a compile error and change the trees.
  s.variation = {wobble, v, v, v, 0, v, v, 0, v, wobble, v, v, v, 0};
  RootSystem& r = s.root;
  r.enabled = roots;
  r.levels = 3;
  r.segmentsPerLevel = 2;
  r.children = 3;
  r.length = 59;
  r.radius = 10;
  r.firstTilt = 1.48f;
  r.tilt = 0.61f;
  r.gravity = -0.04f;
  // Opposite to the branches, so a tree with roots runs with the limit on in one system and off in
  // the other.
  r.limitDepth = !limitDepth;
  r.offset = 5;
  r.lengthRatio = 0.73f;
  r.childScale = 1;
  return s;
}

void MixBuild(BuildInput& s, Fnv1a& hash) {
  host::BaseObject* generator = host::AllocateObject(host::OBJECT_NULL);
  host::AllocatePolygonObject(1, 0)->InsertUnder(generator);
  host::AllocatePolygonObject(1, 0)->InsertUnder(generator);
  // Set anew for each build, because the previous generator and its children were freed at the end
  // of the last call.
  s.leafSources = LeafSourcesOf(generator);
  BuiltTree tree;
  BuildGeometry(s, tree);
  host::PolygonObject* mesh = tree.mesh;
  // A failure returns from this helper only: nothing has been mixed yet, and the calling test goes
  // on.
  ASSERT_NE(mesh, nullptr);
  hash.Mix(mesh->Points(), sizeof(host::Vector) * mesh->PointCount());
  hash.Mix(mesh->Polygons(), sizeof(host::Polygon) * mesh->PolygonCount());
  const auto* uvw = static_cast<const host::UVWTag*>(mesh->FindTag(host::TAG_UVW));
  for (int32_t i = 0; i < uvw->Count(); ++i) hash.Mix(&uvw->Entry(i), sizeof(host::UVWStruct));
  for (std::vector<host::BaseObject*>& list : tree.instances) {
    for (host::BaseObject* instance : list) {
      // Raw bytes are hashed, so even 0.0 turning into -0.0 counts as a change.
      hash.Mix(&instance->Axes(), sizeof(host::Matrix));
      hash.Mix(&instance->Position(), sizeof(host::Vector));
      hash.Mix(&instance->Scale(), sizeof(host::Vector));
      hash.Mix(instance->Name().data(), instance->Name().size());
      host::FreeObject(instance);
    }
  }
  hash.Mix(&tree.bounds.min, sizeof(host::Vector));
  hash.Mix(&tree.bounds.max, sizeof(host::Vector));
  host::FreeObject(mesh);
  // Freed after the instances, which refer to its children as their sources.
  host::FreeObject(generator);
}

TEST(Golden, TreesKeepTheirBits) {
  Fnv1a hash;
  int cases = 0;
  int changed = 0;
  for (bool limitDepth : {false, true}) {
    for (int children : {0, 2, 3}) {
      for (float gravity : {0.0f, 0.04f, -0.3f}) {
        for (float wobble : {0.0f, 0.25f}) {
          for (int leafSegments : {0, 2}) {
            for (int leafCount : {1, 3}) {
              for (bool roots : {false, true}) {
                // Variation turns fastest, so a case's index is 288 * limitDepth + 96 * children +
                // 32 * gravity + 16 * wobble + 8 * leafSegments + 4 * leafCount + 2 * roots +
                // variation, each taken as its position in its list. Reordering the loops or lists
                // renumbers GOLDEN_TREES.
                for (float variation : {0.0f, 0.1f}) {
                  BuildInput s = Settings(limitDepth, children, gravity, wobble, leafSegments,
                                          leafCount, roots, variation);
                  hash.tree = FNV_OFFSET;
                  MixBuild(s, hash);
                  // The index is checked before the table is read, and the increment comes last,
                  // so it counts differing trees only. Those after the tenth are still counted but
                  // not printed.
                  if (cases < GOLDEN_TREE_COUNT && hash.tree != GOLDEN_TREES[cases] &&
                      ++changed <= 10) {
                    ADD_FAILURE() << "tree " << cases << " changed: limitDepth " << limitDepth
                                  << ", children " << children << ", gravity " << gravity
                                  << ", wobble " << wobble << ", leafSegments " << leafSegments
                                  << ", leafCount " << leafCount << ", roots " << roots
                                  << ", variation " << variation;
                  }
                  ++cases;
                }
              }
            }
          }
        }
      }
    }
  }
  EXPECT_EQ(cases, GOLDEN_TREE_COUNT);
  EXPECT_EQ(changed, 0) << "trees changed (the first ten are named above)";
  EXPECT_EQ(hash.h, 0x75da055759ca05c3ull);
}

// A seed gives another tree of the same settings, the same one every time: its bits are pinned
// like the table's, over settings where every use of the table shows.
TEST(Golden, SeedsGiveTheirOwnTreesBitForBit) {
  Fnv1a all;
  std::vector<uint64_t> trees;
  for (int32_t seed : {0, 1, 2, -1, 123456789}) {
    for (bool roots : {false, true}) {
      BuildInput s = Settings(true, 3, 0.04f, 0.25f, 2, 3, roots, 0.1f);
      s.variation.seed = seed;
      Fnv1a again;
      MixBuild(s, all);
      // Builds from the same input a second time. The tree hashes are comparable because both
      // start from FNV_OFFSET.
      MixBuild(s, again);
      EXPECT_EQ(again.tree, all.tree) << "seed " << seed << " is not repeatable";
      for (uint64_t other : trees) EXPECT_NE(all.tree, other) << "seed " << seed;
      trees.push_back(all.tree);
      all.tree = FNV_OFFSET;
    }
  }
  // Seed 0 is the golden table's own tree (its cases 541 and 543).
  EXPECT_EQ(trees[0], GOLDEN_TREES[541]);
  // Positions 1, 2, 1, 1, 1, 1, 1, 1 in the table's loops give 288 + 192 + 32 + 16 + 8 + 4 + 2 + 1
  // = 543; without roots it is 541.
  EXPECT_EQ(trees[1], GOLDEN_TREES[543]);
  // Covers the first build of each of the ten seed and roots pairs; the repeats went into the
  // other hash.
  EXPECT_EQ(all.h, 0xf023f18688bfb71bull);
}

}  // namespace
}  // namespace sylvek
