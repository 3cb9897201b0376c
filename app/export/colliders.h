// Colliders of a tree for game engines: capsules along the trunk and the limbs thicker than a
// radius, and a low-poly hull around them for a collision mesh.
#pragma once

#include <array>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <vector>

#include "app/export/buffer.h"
#include "host/types.h"
#include "source/growth/skeleton.h"

namespace app {

// A capsule: the segment from `start` to `end` grown by `radius`.
struct Capsule {
  std::array<double, 3> start{0, 0, 0};
  std::array<double, 3> end{0, 0, 0};
  double radius = 0;
};

// The tree node's extras key of the capsules, and the suffix of the collision mesh's node
// name after the tree's: Godot's for a collision shape without a visible mesh.
constexpr const char* COLLIDERS_KEY = "sylvekColliders";
constexpr const char* COLLISION_NODE_SUFFIX = "-colonly";

// How far a capsule run may bend: a run ends before a step that turns more than this from
// its first step.
constexpr double COLLIDER_BEND_DEGREES = 20;
// The collider radius when none is given, as a share of the trunk's base ring radius.
constexpr double COLLIDER_TRUNK_SHARE = 0.25;

// COLLIDER_TRUNK_SHARE × the radius of the first tube's first ring (host units); 0 without.
double DefaultColliderRadius(const sylvek::Skeleton& skeleton);

// The capsules of the branch tubes whose base ring is thicker than `minRadius`, in the mesh's
// host space. A tube's capsules run along its rings from the base up to the last ring thicker
// than `minRadius`, a new one starting where the tube bends more than COLLIDER_BEND_DEGREES;
// each is as thick as its thickest ring, and every ring centre of a run lies within half
// that radius of its segment.
std::vector<Capsule> TubeCapsules(const sylvek::Skeleton& skeleton, double minRadius);

// The capsules moved by the host matrix `mesh` (the mesh's placement) into the file's space:
// mirrored in z, lengths times `scale`.
std::vector<Capsule> CapsulesInFile(const std::vector<Capsule>& capsules, const host::Matrix& mesh,
                                    double scale);

// [{"start": [x, y, z], "end": [x, y, z], "radius": r}, …] of `capsules`.
nlohmann::ordered_json CollidersJson(const std::vector<Capsule>& capsules);

// A closed six-sided prism around each capsule (its segment lengthened by the radius at both
// ends, its hexagon around the circle): positions x, y, z and triangles, counter-clockwise
// seen from outside.
struct CollisionHull {
  Buffer<float> positions;
  Buffer<uint32_t> triangles;
};
CollisionHull CollisionHullOf(const std::vector<Capsule>& capsules);

}  // namespace app
