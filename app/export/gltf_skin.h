// The skin of a tree's glTF: one joint per branch tube down to a depth, in a hierarchy that
// follows the tubes' parents, with every vertex and leaf following the joint of its tube.
#pragma once

#include <array>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/export/buffer.h"
#include "host/types.h"
#include "source/growth/skeleton.h"

namespace app {

// A joint's rest pose in the file's space under the tree node: where it stands (file units)
// and the rotation (x, y, z, w) that turns the y axis along its tube. No scale.
struct JointPose {
  std::array<double, 3> position{0, 0, 0};
  std::array<double, 4> rotation{0, 0, 0, 1};
};

// Which tubes get joints and where they stand. Joint 0 is the first jointed tube (the trunk);
// each joint's parent comes before it.
struct SkinPlan {
  std::vector<int32_t> tubes;        // per joint, its tube
  std::vector<int32_t> parents;      // per joint, its parent joint; -1 for joint 0
  std::vector<JointPose> poses;      // per joint
  std::vector<int32_t> jointOfTube;  // per tube, the joint its vertices and leaves follow

  bool Empty() const { return tubes.empty(); }
};

constexpr size_t MAX_JOINTS = 65536;

// The file-space form of a host matrix: mirrored in z, its offset times `scale`.
host::Matrix FileMatrix(const host::Matrix& m, double scale);

// The skin of `skeleton` down to `depth`: a joint for each branch tube of depth ≤ `depth`
// that emitted a ring (the first MAX_JOINTS of them: JOINTS_0 holds 16 bits), standing at its first
// ring's centre and turned from there towards its last. A tube without a joint (deeper, a root, or
// without rings) follows its nearest jointed ancestor's, and joint 0's when it has none.
// `meshInFile` places the mesh's points in the tree node's file space (FileMatrix of the mesh's
// local matrix); `scale` is file units per host unit. Empty when no tube qualifies.
SkinPlan PlanSkin(const sylvek::Skeleton& skeleton, int depth, const host::Matrix& meshInFile,
                  double scale);

// JOINTS_0 and WEIGHTS_0 of the vertices standing for the host `points`, four values each:
// the joint of the point's tube with weight 1, then three unused joints 0 with weight 0. A
// point no tube holds follows joint 0.
void VertexJoints(const SkinPlan& plan, const sylvek::Skeleton& skeleton,
                  const Buffer<int32_t>& points, Buffer<uint16_t>& joints, Buffer<float>& weights);

// The matrix `m` of the tree node's file space seen from joint `joint`'s rest pose.
host::Matrix RelativeToJoint(const SkinPlan& plan, int joint, const host::Matrix& m);

// inverseBindMatrices: per joint 16 floats, column-major: the inverse of its rest pose times
// `meshInFile`, so that the rest pose shows the mesh where its node would have placed it.
Buffer<float> InverseBindMatrices(const SkinPlan& plan, const host::Matrix& meshInFile);

// The joint of instance `ordinal` of leaf slot `slot` (in the output's order of that slot's
// instances); joint 0 when the skeleton does not know it.
int LeafJoint(const SkinPlan& plan, const sylvek::Skeleton& skeleton, int slot, size_t ordinal);

// The joints as glTF nodes, joint j being node firstNode + j: named "<treeName>_joint<tube>",
// placed relative to its parent joint, with its child joints and then `leafNodes[j]` as
// children.
nlohmann::ordered_json JointNodes(const SkinPlan& plan, size_t firstNode,
                                  const std::vector<std::vector<size_t>>& leafNodes,
                                  const std::string& treeName);

}  // namespace app
