// Builds with their own state run on many threads at once and give the same trees as alone.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "host/operations.h"
#include "source/growth/driver.h"

namespace sylvek {
namespace {

// Builds eight different trees serially, then rebuilds each of them repeatedly on its own thread
// while the others run. Tree makes the settings, and Shape builds them and flattens the result
// into a list of numbers, so two trees are compared by comparing two vectors. Every call of Shape
// creates and frees its own host objects.
BuildInput Tree(int children, int sides) {
  BuildInput s;
  s.branch.levels = 4;
  s.branch.segmentsPerLevel = 3;
  s.branch.children = children;
  s.branch.sides = sides;
  s.branch.gravity = 0.05f;
  s.branch.leafCount = 2;
  s.branch.leafSegments = 2;
  s.variation.branchWobble = 0.3f;
  s.root.enabled = true;
  return s;
}

// Points and polygons of the tree as bytes, with its instance positions.
std::vector<double> Shape(BuildInput& s, int threads) {
  host::BaseObject* generator = host::AllocateObject(host::OBJECT_NULL);
  host::AllocatePolygonObject(1, 0)->InsertUnder(generator);
  s.limits.threads = threads;
  s.leafSources = LeafSourcesOf(generator);
  BuiltTree tree;
  BuildGeometry(s, tree);
  std::vector<double> shape;
  const host::PolygonObject* mesh = tree.mesh;
  for (int32_t i = 0; i < mesh->PointCount(); ++i) {
    shape.insert(shape.end(), {mesh->Points()[i].x, mesh->Points()[i].y, mesh->Points()[i].z});
  }
  for (int32_t i = 0; i < mesh->PolygonCount(); ++i) shape.push_back(mesh->Polygons()[i].c);
  for (host::BaseObject* instance : tree.instances[0]) {
    shape.push_back(instance->Position().y);
    host::FreeObject(instance);
  }
  host::FreeObject(tree.mesh);
  host::FreeObject(generator);
  return shape;
}

TEST(Concurrency, ManyBuildsOnManyThreadsEqualTheirSerialBuilds) {
  constexpr int THREADS = 8;
  constexpr int BUILDS_PER_THREAD = 6;
  std::vector<std::vector<double>> expected;
  for (int t = 0; t < THREADS; ++t) {
    // Children cycle through 2, 3, 4 while sides run from 5 to 12, so t = 4 gives 3 children and 9
    // sides. No two threads share settings, and a mix-up between builds would show as a mismatch.
    BuildInput s = Tree(2 + t % 3, 5 + t);
    expected.push_back(Shape(s, 1));
  }
  std::vector<int> mismatches(THREADS, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < THREADS; ++t) {
    // The index is captured by value because the loop goes on changing it. The threads only read
    // expected, and each writes its own element of mismatches, so no lock is needed.
    threads.emplace_back([t, &expected, &mismatches] {
      for (int b = 0; b < BUILDS_PER_THREAD; ++b) {
        BuildInput s = Tree(2 + t % 3, 5 + t);
        // Builds alternate between one and two inner threads, yet both must equal the result made
        // with one.
        if (Shape(s, 1 + b % 2) != expected[static_cast<size_t>(t)]) ++mismatches[t];
      }
    });
  }
  // The counters may be read only after every thread has been joined.
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < THREADS; ++t) EXPECT_EQ(mismatches[t], 0) << "thread " << t;
}

}  // namespace
}  // namespace sylvek
