// The skin of a tree's glTF: joints planned from the skeleton, vertex weights, bind matrices.
#include "app/export/gltf_skin.h"

#include <cmath>

#include "app/core/file_space.h"

namespace app {
namespace {

using Quat = std::array<double, 4>;  // x, y, z, w

// The inverse only for a unit quaternion, which is what FromYTo returns for a unit direction.
Quat Conjugate(const Quat& q) {
  return {-q[0], -q[1], -q[2], q[3]};
}

// The product applies `b` first and then `a`, so the order of the arguments matters.
Quat Multiply(const Quat& a, const Quat& b) {
  return {a[3] * b[0] + a[0] * b[3] + a[1] * b[2] - a[2] * b[1],
          a[3] * b[1] - a[0] * b[2] + a[1] * b[3] + a[2] * b[0],
          a[3] * b[2] + a[0] * b[1] - a[1] * b[0] + a[2] * b[3],
          a[3] * b[3] - a[0] * b[0] - a[1] * b[1] - a[2] * b[2]};
}

host::Vector Rotate(const Quat& q, const host::Vector& v) {
  // v + 2w(u × v) + 2u × (u × v), with u the quaternion's vector part.
  const host::Vector u{q[0], q[1], q[2]};
  // t is 2(u × v), computed once because both remaining terms need it. The formula holds for unit
  // quaternions only.
  const host::Vector t{2 * (u.y * v.z - u.z * v.y), 2 * (u.z * v.x - u.x * v.z),
                       2 * (u.x * v.y - u.y * v.x)};
  return {v.x + q[3] * t.x + (u.y * t.z - u.z * t.y), v.y + q[3] * t.y + (u.z * t.x - u.x * t.z),
          v.z + q[3] * t.z + (u.x * t.y - u.y * t.x)};
}

// The shortest rotation that turns the y axis onto the unit vector `d`.
Quat FromYTo(const host::Vector& d) {
  // The unnormalised quaternion is (y × d, 1 + y·d), which gives the half angle without
  // trigonometry. For d = (1, 0, 0) it is (0, 0, -1, 1), normalised to a quarter turn about -z
  // that takes y to x.
  const double w = 1 + d.y;
  // Here the cross product and w both approach zero, so the axis is undefined and the division
  // below would be by almost nothing.
  if (w < 1e-9) return {1, 0, 0, 0};  // straight down: half a turn about x
  Quat q{d.z, 0, -d.x, w};
  const double n = std::sqrt(q[0] * q[0] + q[2] * q[2] + q[3] * q[3]);
  for (double& c : q) c /= n;
  return q;
}

// A ring centre in the tree node's file space.
host::Vector FilePoint(const sylvek::Vec3f& c, const host::Matrix& meshInFile, double scale) {
  // The point is mirrored and scaled before meshInFile is applied, because that matrix's offset is
  // already in file units; scaling afterwards would scale the offset twice. With scale 0.01, (1,
  // 2, 3) enters as (0.01, 0.02, -0.03).
  return Transform(meshInFile, {c.x * scale, c.y * scale, -static_cast<double>(c.z) * scale});
}

JointPose PoseOf(const sylvek::Skeleton& skeleton, const sylvek::Tube& tube,
                 const host::Matrix& meshInFile, double scale) {
  // Needs at least one ring, which Jointed has checked before PlanSkin calls this.
  const host::Vector base = FilePoint(skeleton.rings[tube.firstRing].centre, meshInFile, scale);
  const host::Vector tip =
      FilePoint(skeleton.rings[tube.firstRing + tube.ringCount - 1].centre, meshInFile, scale);
  host::Vector d{tip.x - base.x, tip.y - base.y, tip.z - base.z};
  // Also zero when a longer tube ends where it began; dividing by it would put NaN into the
  // rotation.
  const double length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
  // A tube of one ring has no direction of its own: it stands upright.
  d = length > 0 ? host::Vector{d.x / length, d.y / length, d.z / length} : host::Vector{0, 1, 0};
  return {{base.x, base.y, base.z}, FromYTo(d)};
}

bool Jointed(const sylvek::Tube& tube, int depth) {
  return tube.kind == sylvek::TubeKind::Branch && tube.depth <= depth && tube.ringCount > 0;
}

}  // namespace

host::Matrix FileMatrix(const host::Matrix& m, double scale) {
  host::Matrix file = MirrorZ(m);
  // The axes stay unscaled: they map points that are already in file units.
  file.offset = {file.offset.x * scale, file.offset.y * scale, file.offset.z * scale};
  return file;
}

// Takes the tubes in one pass, each either opening a joint or inheriting one. With depth 1, a
// trunk, a branch on it and a twig of depth 2 on the branch give jointOfTube {0, 1, 1} and parents
// {-1, 0}.
SkinPlan PlanSkin(const sylvek::Skeleton& skeleton, int depth, const host::Matrix& meshInFile,
                  double scale) {
  SkinPlan plan;
  plan.jointOfTube.assign(skeleton.tubes.size(), 0);
  for (size_t t = 0; t < skeleton.tubes.size(); ++t) {
    const sylvek::Tube& tube = skeleton.tubes[t];
    // The walk starts a tube after its parent, so the parent's joint is known already.
    const bool hasParent = tube.parent >= 0 && static_cast<size_t>(tube.parent) < t;
    // A parent index that is negative or not yet visited counts as no parent, so no unfinished
    // entry of jointOfTube is read.
    const int32_t inherited = hasParent ? plan.jointOfTube[tube.parent] : 0;
    // Once the cap is reached the highest joint is 65535, the last that 16 bits hold; later tubes
    // inherit like those that are too deep.
    if (!Jointed(tube, depth) || plan.tubes.size() == MAX_JOINTS) {
      plan.jointOfTube[t] = inherited;
      continue;
    }
    // The size before the pushes below is the new joint's index, so this has to come first.
    plan.jointOfTube[t] = static_cast<int32_t>(plan.tubes.size());
    // Only joint 0 gets -1. A later tube without a jointed ancestor hangs from joint 0, which
    // keeps the hierarchy to a single root, and an inherited joint always has a lower index than
    // the new one.
    plan.parents.push_back(plan.tubes.empty() ? -1 : inherited);
    plan.tubes.push_back(static_cast<int32_t>(t));
    plan.poses.push_back(PoseOf(skeleton, tube, meshInFile, scale));
  }
  return plan;
}

void VertexJoints(const SkinPlan& plan, const sylvek::Skeleton& skeleton,
                  const Buffer<int32_t>& points, Buffer<uint16_t>& joints, Buffer<float>& weights) {
  int32_t pointCount = 0;
  // Sizes the table by the highest point in use; with no points, or only negative ones, it stays
  // empty.
  for (const int32_t p : points) pointCount = std::max(pointCount, p + 1);
  std::vector<int32_t> jointOfPoint(static_cast<size_t>(pointCount), 0);
  for (size_t t = 0; t < skeleton.tubes.size(); ++t) {
    const sylvek::Tube& tube = skeleton.tubes[t];
    // A tube owns a run of ringCount * sides points: from firstPoint 10, three rings of six sides
    // cover 10 to 27. Both ends are clamped to the table, since a tube may hold points no vertex
    // uses.
    const int32_t end = std::min(pointCount, tube.firstPoint + tube.ringCount * tube.sides);
    for (int32_t p = std::max(tube.firstPoint, 0); p < end; ++p) {
      jointOfPoint[p] = plan.jointOfTube[t];
    }
  }
  joints.resize(4 * points.size());
  weights.resize(4 * points.size());
  for (size_t v = 0; v < points.size(); ++v) {
    const int32_t p = points[v];
    // The cast loses nothing because PlanSkin keeps joint indices below MAX_JOINTS.
    joints[4 * v] = static_cast<uint16_t>(p >= 0 ? jointOfPoint[p] : 0);
    // Full weight on one joint makes each vertex follow its tube rigidly, and the four weights sum
    // to 1 as glTF demands.
    weights[4 * v] = 1;
    for (size_t k = 1; k < 4; ++k) {
      joints[4 * v + k] = 0;
      weights[4 * v + k] = 0;
    }
  }
}

// Applies the inverse of the rest pose: take away the joint's position, then turn back. Only the
// offset is shifted, since the axes are directions.
host::Matrix RelativeToJoint(const SkinPlan& plan, int joint, const host::Matrix& m) {
  const JointPose& pose = plan.poses[joint];
  const Quat back = Conjugate(pose.rotation);
  const host::Vector shifted{m.offset.x - pose.position[0], m.offset.y - pose.position[1],
                             m.offset.z - pose.position[2]};
  return {Rotate(back, shifted), Rotate(back, m.v1), Rotate(back, m.v2), Rotate(back, m.v3)};
}

Buffer<float> InverseBindMatrices(const SkinPlan& plan, const host::Matrix& meshInFile) {
  Buffer<float> values;
  values.resize(16 * plan.tubes.size());
  for (size_t j = 0; j < plan.tubes.size(); ++j) {
    const host::Matrix m = RelativeToJoint(plan, static_cast<int>(j), meshInFile);
    // Column-major order means the three axes and then the offset. The offset of joint 2 starts at
    // float 16 * 2 + 12 = 44.
    const host::Vector columns[4] = {m.v1, m.v2, m.v3, m.offset};
    for (size_t c = 0; c < 4; ++c) {
      float* column = &values[16 * j + 4 * c];
      column[0] = static_cast<float>(columns[c].x);
      column[1] = static_cast<float>(columns[c].y);
      column[2] = static_cast<float>(columns[c].z);
      // The bottom row has to be 0, 0, 0, 1 for an affine matrix.
      column[3] = c == 3 ? 1.0f : 0.0f;
    }
  }
  return values;
}

// `slot` must be a valid index into skeleton.leaves; the ordinal and the tube are range-checked
// here and fall back to joint 0.
int LeafJoint(const SkinPlan& plan, const sylvek::Skeleton& skeleton, int slot, size_t ordinal) {
  const std::vector<sylvek::LeafOnTube>& leaves = skeleton.leaves[slot];
  if (ordinal >= leaves.size()) return 0;
  const int32_t tube = leaves[ordinal].tube;
  if (tube < 0 || static_cast<size_t>(tube) >= plan.jointOfTube.size()) return 0;
  return plan.jointOfTube[tube];
}

nlohmann::ordered_json JointNodes(const SkinPlan& plan, size_t firstNode,
                                  const std::vector<std::vector<size_t>>& leafNodes,
                                  const std::string& treeName) {
  std::vector<std::vector<size_t>> children(plan.tubes.size());
  // Starts at 1 because joint 0 has no parent. The lists hold node indices, not joints: with
  // firstNode 5, joint 2 under joint 0 is entered as 7.
  for (size_t j = 1; j < plan.tubes.size(); ++j) children[plan.parents[j]].push_back(firstNode + j);
  nlohmann::ordered_json nodes = nlohmann::ordered_json::array();
  for (size_t j = 0; j < plan.tubes.size(); ++j) {
    const JointPose& pose = plan.poses[j];
    // Joint 0 keeps its pose unchanged, as poses are already in the tree node's space.
    JointPose local = pose;
    if (const int32_t parent = plan.parents[j]; parent >= 0) {
      const JointPose& up = plan.poses[parent];
      // glTF composes a node with its parents, so the parent's rest pose is taken out of both
      // position and rotation; otherwise it would apply twice.
      const Quat back = Conjugate(up.rotation);
      const host::Vector t =
          Rotate(back, {pose.position[0] - up.position[0], pose.position[1] - up.position[1],
                        pose.position[2] - up.position[2]});
      local = {{t.x, t.y, t.z}, Multiply(back, pose.rotation)};
    }
    nlohmann::ordered_json node = {{"name", treeName + "_joint" + std::to_string(plan.tubes[j])},
                                   {"translation", local.position},
                                   {"rotation", local.rotation}};
    std::vector<size_t> all = children[j];
    // leafNodes may be shorter than the joint list; the joints beyond it get no leaves.
    if (j < leafNodes.size()) all.insert(all.end(), leafNodes[j].begin(), leafNodes[j].end());
    // glTF does not allow an empty "children" array.
    if (!all.empty()) node["children"] = all;
    nodes.push_back(std::move(node));
  }
  return nodes;
}

}  // namespace app
