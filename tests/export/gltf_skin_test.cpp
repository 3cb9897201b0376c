// The skin of a tree's glTF: which tubes get joints, what each vertex and leaf follows, and
// the default tree written with it: valid weights, a rest pose that moves nothing, leaves
// where they were, colliders beside it.
#include "app/export/gltf_skin.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>

#include "app/core/session.h"
#include "app/core/tree_builder.h"
#include "app/export/colliders.h"
#include "app/export/gltf.h"
#include "tests/export/export_fixtures.h"
#include "tests/export/gltf_reader.h"
#include "tests/export/skeleton_fixtures.h"

namespace app {
namespace {

namespace fs = std::filesystem;

// One row per skin depth. A joint is named by its place in `tubes`, -1 in `parents` marks the
// root, and a tube without its own joint takes that of a tube below it: at depth 1 the twig, tube
// 3, follows joint 1 of its limb, while tubes 4 and 5 follow the trunk's joint 0.
struct PlanCase {
  int depth;
  std::vector<int32_t> tubes;        // the jointed tubes
  std::vector<int32_t> parents;      // per joint
  std::vector<int32_t> jointOfTube;  // per tube of the sketch
};

// The sketch's tubes 0 trunk, 1 and 2 limbs, 3 a twig on 1, 4 a root, 5 a limb without rings.
const PlanCase PLAN_CASES[] = {
    {0, {0}, {-1}, {0, 0, 0, 0, 0, 0}},
    {1, {0, 1, 2}, {-1, 0, 0}, {0, 1, 2, 1, 0, 0}},
    {2, {0, 1, 2, 3}, {-1, 0, 0, 1}, {0, 1, 2, 3, 0, 0}},
};

TEST(GltfSkin, JointsForTheBranchTubesDownToTheDepth) {
  const sylvek::Skeleton skeleton = testing::SketchSkeleton();
  for (const PlanCase& c : PLAN_CASES) {
    SCOPED_TRACE(c.depth);
    const SkinPlan plan = PlanSkin(skeleton, c.depth, host::Matrix{}, 1);
    EXPECT_EQ(plan.tubes, c.tubes);
    EXPECT_EQ(plan.parents, c.parents);
    EXPECT_EQ(plan.jointOfTube, c.jointOfTube);
    EXPECT_EQ(plan.poses.size(), c.tubes.size());
    // Vertices follow their point's tube; weights are 1 then 0.
    Buffer<int32_t> points;
    for (const sylvek::Tube& tube : skeleton.tubes) {
      // The points go in tube by tube, the order the check below walks in. A tube with no rings
      // adds none, so only `jointOfTube` covers it.
      for (int32_t p = 0; p < tube.ringCount * tube.sides; ++p)
        points.push_back(tube.firstPoint + p);
    }
    Buffer<uint16_t> joints;
    Buffer<float> weights;
    VertexJoints(plan, skeleton, points, joints, weights);
    // Four influences per vertex. This must hold before the loop below indexes up to 4 * v + 3.
    ASSERT_EQ(joints.size(), 4 * points.size());
    // Runs on across the tubes, never reset, so it stays in step with the order in which `points`
    // was filled.
    size_t v = 0;
    for (size_t t = 0; t < skeleton.tubes.size(); ++t) {
      for (int32_t p = 0; p < skeleton.tubes[t].ringCount * skeleton.tubes[t].sides; ++p, ++v) {
        // Only the first of the four joint numbers matters, since the other three carry weight 0.
        EXPECT_EQ(joints[4 * v], c.jointOfTube[t]);
        EXPECT_EQ((std::array<float, 4>{weights[4 * v], weights[4 * v + 1], weights[4 * v + 2],
                                        weights[4 * v + 3]}),
                  (std::array<float, 4>{1, 0, 0, 0}));
      }
    }
    // Leaves follow their tube's joint: the sketch's leaves grew on tubes 0, 1, 3 and 4.
    for (size_t i = 0; i < skeleton.leaves[0].size(); ++i) {
      EXPECT_EQ(LeafJoint(plan, skeleton, 0, i), c.jointOfTube[skeleton.leaves[0][i].tube]);
    }
    EXPECT_EQ(LeafJoint(plan, skeleton, 1, 0), 0);  // a leaf the skeleton does not know
  }
  // A skeleton without tubes gives a plan without joints, whatever the depth.
  EXPECT_TRUE(PlanSkin(sylvek::Skeleton{}, 1, host::Matrix{}, 1).Empty());
}

// A joint stands at its tube's base in file space and its y axis runs to the tube's last ring.
TEST(GltfSkin, JointsStandAtTheBaseAlongTheTube) {
  const sylvek::Skeleton skeleton = testing::SketchSkeleton();
  constexpr double SCALE = 0.01;
  const SkinPlan plan = PlanSkin(skeleton, 1, host::Matrix{}, SCALE);
  for (size_t j = 0; j < plan.tubes.size(); ++j) {
    SCOPED_TRACE(j);
    const sylvek::Tube& tube = skeleton.tubes[plan.tubes[j]];
    // Takes a ring's centre to file space as the export does: scaled, with z negated for the
    // change of handedness. A centre of (100, 200, 300) becomes (1, 2, -3).
    auto file = [&](int ring) {
      const sylvek::Vec3f& c = skeleton.rings[tube.firstRing + ring].centre;
      host::Matrix m;
      m.offset = {c.x * SCALE, c.y * SCALE, -c.z * SCALE};
      return m;
    };
    // Seen from the joint, its own base must be the origin, and the tip must lie on the y axis.
    const host::Vector base = RelativeToJoint(plan, static_cast<int>(j), file(0)).offset;
    const host::Vector tip =
        RelativeToJoint(plan, static_cast<int>(j), file(tube.ringCount - 1)).offset;
    EXPECT_NEAR(std::hypot(base.x, base.y, base.z), 0, 1e-12);
    EXPECT_NEAR(tip.x, 0, 1e-9);
    // The sign matters: an axis running from tip to base would also leave x and z at zero.
    EXPECT_GT(tip.y, 0);
    EXPECT_NEAR(tip.z, 0, 1e-9);
  }
}

// A column-major 4 × 4 matrix.
using Mat4 = std::array<double, 16>;

// The product a * b, which applies b first. Element (row r, column c) sits at 4 * c + r, and the
// result starts at zero because the inner loop adds to it.
Mat4 Multiply(const Mat4& a, const Mat4& b) {
  Mat4 m{};
  for (int c = 0; c < 4; ++c) {
    for (int r = 0; r < 4; ++r) {
      for (int k = 0; k < 4; ++k) m[4 * c + r] += a[4 * k + r] * b[4 * c + k];
    }
  }
  return m;
}

// The node's translation * rotation * scale. TinyGLTF leaves a property the file omits as an empty
// vector, so each one falls back to its identity value. A node's `matrix` property is not read.
Mat4 LocalOf(const tinygltf::Node& node) {
  const std::vector<double> t =
      node.translation.empty() ? std::vector<double>{0, 0, 0} : node.translation;
  // glTF stores quaternions as x, y, z, w, so the identity has its 1 last.
  const std::vector<double> q =
      node.rotation.empty() ? std::vector<double>{0, 0, 0, 1} : node.rotation;
  const std::vector<double> s = node.scale.empty() ? std::vector<double>{1, 1, 1} : node.scale;
  const double x = q[0], y = q[1], z = q[2], w = q[3];
  // Written out column by column, each group of three being the image of one axis. A quarter turn
  // about y, q = (0, 0.7071, 0, 0.7071), gives a first column of about (0, 0, -1): x turns to -z.
  const double r[9] = {1 - 2 * (y * y + z * z), 2 * (x * y + z * w),     2 * (x * z - y * w),
                       2 * (x * y - z * w),     1 - 2 * (x * x + z * z), 2 * (y * z + x * w),
                       2 * (x * z + y * w),     2 * (y * z - x * w),     1 - 2 * (x * x + y * y)};
  Mat4 m{};
  for (int c = 0; c < 3; ++c) {
    // Scaling whole columns makes the scale act before the rotation.
    for (int k = 0; k < 3; ++k) m[4 * c + k] = r[3 * c + k] * s[c];
  }
  m[12] = t[0], m[13] = t[1], m[14] = t[2], m[15] = 1;
  return m;
}

// Every node's world matrix, walking down from the scene's roots.
std::vector<Mat4> WorldMatrices(const tinygltf::Model& model) {
  // Starts as zero matrices, so a node that the first scene does not reach keeps all zeros rather
  // than an identity.
  std::vector<Mat4> world(model.nodes.size());
  const Mat4 identity{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  std::vector<std::pair<int, Mat4>> stack;
  for (const int root : model.scenes[0].nodes) stack.push_back({root, identity});
  while (!stack.empty()) {
    // Copied, not bound by reference, because pop_back destroys the entry.
    const auto [node, parent] = stack.back();
    stack.pop_back();
    // A node's matrix is final before its children are pushed, so each child receives its parent's
    // finished world matrix.
    world[node] = Multiply(parent, LocalOf(model.nodes[node]));
    for (const int child : model.nodes[node].children) stack.push_back({child, world[node]});
  }
  return world;
}

// The default tree with built-in leaves, built once with its skeleton.
class SkinnedTree : public ::testing::Test {
 protected:
  // Building the tree once keeps the suite quick, and the tests only read it. The order counts:
  // Prepare, then RecordSkeleton, then Evaluate, so that the evaluation records the skeleton the
  // skin and colliders need.
  static void SetUpTestSuite() {
    std::string error;
    session_ = Session::Open(DefaultPluginsFolder(), &error).release();
    ASSERT_NE(session_, nullptr) << error;
    build_ = new TreeBuild;
    BuildError failure;
    ASSERT_TRUE(build_->Prepare(*session_, {}, {{std::string(BUILTIN_LEAF), "builtin"}}, &failure))
        << failure.reason;
    build_->RecordSkeleton(true);
    ASSERT_TRUE(build_->Evaluate({}, &failure)) << failure.reason;
  }
  // The build goes first, as it was prepared from the session.
  static void TearDownTestSuite() {
    delete build_;
    delete session_;
    build_ = nullptr;
    session_ = nullptr;
  }
  // Writes the shared tree and reads it back. The folder disappears on return, which is fine
  // because the model is already in memory. EXPECT is used because ASSERT cannot return from a
  // function with a result.
  static tinygltf::Model Written(const ExportOptions& options, const std::string& name) {
    const testing::TestFolder folder("gltf-skin");
    std::string error;
    EXPECT_TRUE(WriteGltf(build_->tree(), folder / name, options, &error)) << error;
    return gltf_reader::LoadGltf(folder / name);
  }
  // A depth of -1 asks for no skin at all, while 0 gives the trunk alone a joint.
  static ExportOptions Skinned(int depth, LengthUnit unit = DEFAULT_FILE_UNIT) {
    ExportOptions options;
    options.skinDepth = depth;
    options.unit = unit;
    options.textures = false;
    return options;
  }
  static const sylvek::Skeleton& skeleton() { return build_->tree().skeleton; }

  static Session* session_;
  static TreeBuild* build_;
};

Session* SkinnedTree::session_ = nullptr;
TreeBuild* SkinnedTree::build_ = nullptr;

// Finds the tree's mesh by its name, which tells it from the leaf meshes; -1 if there is none.
int TreeMeshIndex(const tinygltf::Model& model) {
  for (size_t m = 0; m < model.meshes.size(); ++m) {
    if (model.meshes[m].name == "Sylvek") return static_cast<int>(m);
  }
  return -1;
}

TEST_F(SkinnedTree, EveryVertexFollowsOneJointOfItsDepth) {
  ASSERT_FALSE(skeleton().tubes.empty());
  for (const int depth : {0, 1, 2}) {
    SCOPED_TRACE(depth);
    const tinygltf::Model model = Written(Skinned(depth), "tree.glb");
    size_t tubes = 0;
    for (const sylvek::Tube& tube : skeleton().tubes) {
      // The same conditions PlanSkin is held to above: a branch, not a root, within the depth and
      // with at least one ring.
      tubes += tube.kind == sylvek::TubeKind::Branch && tube.depth <= depth && tube.ringCount > 0;
    }
    ASSERT_EQ(model.skins.size(), 1u);
    const tinygltf::Skin& skin = model.skins[0];
    EXPECT_EQ(skin.joints.size(), tubes);
    EXPECT_EQ(skin.skeleton, skin.joints[0]);
    const tinygltf::Primitive& primitive = model.meshes[TreeMeshIndex(model)].primitives[0];
    const tinygltf::Accessor& joints = model.accessors[primitive.attributes.at("JOINTS_0")];
    const tinygltf::Accessor& weights = model.accessors[primitive.attributes.at("WEIGHTS_0")];
    EXPECT_EQ(joints.count, model.accessors[primitive.attributes.at("POSITION")].count);
    EXPECT_EQ(joints.componentType, TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT);
    // Both pointers start at the view's offset and step four values per vertex, which relies on
    // the accessor starting where its view does and on tightly packed values.
    const auto* jointValues = reinterpret_cast<const uint16_t*>(
        model.buffers[0].data.data() + model.bufferViews[joints.bufferView].byteOffset);
    const auto* weightValues = reinterpret_cast<const float*>(
        model.buffers[0].data.data() + model.bufferViews[weights.bufferView].byteOffset);
    // Counted and checked once, so a broken skin gives one failure instead of one for every
    // vertex.
    size_t bad = 0;
    for (size_t v = 0; v < joints.count; ++v) {
      const float sum = weightValues[4 * v] + weightValues[4 * v + 1] + weightValues[4 * v + 2] +
                        weightValues[4 * v + 3];
      bad += jointValues[4 * v] >= skin.joints.size() || std::fabs(sum - 1) > 1e-6f;
    }
    EXPECT_EQ(bad, 0u);
    // The skinned mesh's node is a root of the scene without a transform, as glTF asks.
    size_t skinned = 0;
    for (const int root : model.scenes[0].nodes) {
      const tinygltf::Node& node = model.nodes[root];
      if (node.skin < 0) continue;
      ++skinned;
      EXPECT_TRUE(node.translation.empty() && node.rotation.empty() && node.scale.empty());
    }
    EXPECT_EQ(skinned, 1u);
  }
}

// Each joint's world matrix times its inverse bind matrix is the identity: at rest the skin
// shows the mesh where it was.
TEST_F(SkinnedTree, TheRestPoseMovesNothing) {
  for (const LengthUnit unit : {LengthUnit::Metre, LengthUnit::Centimetre}) {
    const tinygltf::Model model = Written(Skinned(2, unit), "tree.gltf");
    ASSERT_EQ(model.skins.size(), 1u);
    const std::vector<Mat4> world = WorldMatrices(model);
    const tinygltf::Accessor& bind = model.accessors[model.skins[0].inverseBindMatrices];
    const auto* values = reinterpret_cast<const float*>(
        model.buffers[0].data.data() + model.bufferViews[bind.bufferView].byteOffset);
    // The same pose in centimetres has translations 100 times as large, and the stored floats'
    // rounding error grows with them.
    const double tolerance = unit == LengthUnit::Metre ? 1e-5 : 1e-3;
    for (size_t j = 0; j < model.skins[0].joints.size(); ++j) {
      Mat4 inverse;
      // Sixteen floats per joint, in the order of the skin's joint list and column-major like
      // Mat4, so they copy straight across.
      for (int k = 0; k < 16; ++k) inverse[k] = values[16 * j + k];
      const Mat4 rest = Multiply(world[model.skins[0].joints[j]], inverse);
      for (int k = 0; k < 16; ++k) {
        // Elements 0, 5, 10 and 15 are the diagonal.
        EXPECT_NEAR(rest[k], k % 5 == 0 ? 1 : 0, tolerance) << "joint " << j << " element " << k;
      }
    }
  }
}

// With a skin every leaf hangs from a joint, and its world matrix is the one it had without.
TEST_F(SkinnedTree, LeavesKeepTheirWorldPlacement) {
  for (const int depth : {0, 1, 3}) {
    SCOPED_TRACE(depth);
    const tinygltf::Model plain = Written(Skinned(-1), "plain.glb");
    const tinygltf::Model skinned = Written(Skinned(depth), "skinned.glb");
    // Collects the leaves in node order. The comparison below pairs them by position, so both
    // files must write their leaves in the same order.
    auto leafWorlds = [](const tinygltf::Model& model) {
      const std::vector<Mat4> world = WorldMatrices(model);
      const int tree = TreeMeshIndex(model);
      std::vector<Mat4> leaves;
      for (size_t n = 0; n < model.nodes.size(); ++n) {
        if (model.nodes[n].mesh >= 0 && model.nodes[n].mesh != tree) leaves.push_back(world[n]);
      }
      return leaves;
    };
    const std::vector<Mat4> before = leafWorlds(plain);
    const std::vector<Mat4> after = leafWorlds(skinned);
    ASSERT_EQ(before.size(), after.size());
    // Without any leaves the loops below would pass without checking a thing.
    ASSERT_FALSE(before.empty());
    for (size_t i = 0; i < before.size(); ++i) {
      for (int k = 0; k < 16; ++k) ASSERT_NEAR(before[i][k], after[i][k], 1e-6) << "leaf " << i;
    }
    // Counts only direct children of joints, so a leaf hung anywhere else leaves the sum short.
    size_t underJoints = 0;
    for (const int joint : skinned.skins[0].joints) {
      for (const int child : skinned.nodes[joint].children)
        underJoints += skinned.nodes[child].mesh >= 0;
    }
    EXPECT_EQ(underJoints, after.size());
  }
}

// The colliders: the capsules in the tree node's extras, in file units, and the hull's node
// beside them without a material.
TEST_F(SkinnedTree, CollidersGoIntoTheTreeNode) {
  ExportOptions options = Skinned(1);
  options.colliders = true;
  // A radius of 0 stands for the default one, as the wanted count below works it out.
  for (const double radius : {0.0, 4.0}) {
    SCOPED_TRACE(radius);
    options.colliderRadius = radius;
    const tinygltf::Model model = Written(options, "colliders.glb");
    const tinygltf::Node* root = nullptr;
    for (const int n : model.scenes[0].nodes) {
      // The skinned mesh is a scene root of its own, so the tree node is the root without a skin.
      if (model.nodes[n].skin < 0) root = &model.nodes[n];
    }
    ASSERT_NE(root, nullptr);
    const tinygltf::Value& list = root->extras.Get(COLLIDERS_KEY);
    const size_t wanted =
        TubeCapsules(skeleton(), radius > 0 ? radius : DefaultColliderRadius(skeleton())).size();
    ASSERT_GT(wanted, 0u);
    ASSERT_TRUE(list.IsArray());
    EXPECT_EQ(list.ArrayLen(), wanted);
    // The trunk's first capsule starts at its base ring, in metres.
    const sylvek::SkeletonRing& base = skeleton().rings[0];
    // The default file unit is the metre, hence the 0.01: a ring at height 50 is written as 0.5.
    EXPECT_NEAR(list.Get(0).Get("start").Get(1).GetNumberAsDouble(), base.centre.y * 0.01, 1e-9);
    EXPECT_NEAR(list.Get(0).Get("radius").GetNumberAsDouble(), base.radius * 0.01, 1e-9);
    size_t hulls = 0;
    for (const int child : root->children) {
      const tinygltf::Node& node = model.nodes[child];
      if (node.name != root->name + COLLISION_NODE_SUFFIX) continue;
      ++hulls;
      const tinygltf::Primitive& primitive = model.meshes[node.mesh].primitives[0];
      EXPECT_EQ(primitive.material, -1);
      // Each capsule adds 20 triangles of three indices to the one hull mesh, so two capsules make
      // 120.
      EXPECT_EQ(model.accessors[primitive.indices].count, wanted * 20 * 3);
    }
    EXPECT_EQ(hulls, 1u);
  }
}

}  // namespace
}  // namespace app
