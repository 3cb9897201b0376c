// The generator's parameters: ids, initial values, loading into the growth records with their
// conversions, the leaf segment clamp and the enabling rule.
#pragma once

#include <cstdint>

#include "host/container.h"
#include "source/growth/records.h"
#include "source/plugin/module_ids.h"

namespace sylvek {

// Trunk and branches.
constexpr int32_t BRANCH_LEVELS = 1000;
constexpr int32_t BRANCH_MAX_DEPTH = 1001;
constexpr int32_t BRANCH_CHILDREN = 1002;
constexpr int32_t BRANCH_TILT = 1003;
constexpr int32_t BRANCH_TWIST = 1004;
constexpr int32_t BRANCH_LENGTH_RATIO = 1005;
constexpr int32_t BRANCH_CHILD_SCALE = 1006;
constexpr int32_t BRANCH_LENGTH = 1007;
constexpr int32_t BRANCH_RADIUS = 1008;
constexpr int32_t BRANCH_MIN_RADIUS = 1009;
constexpr int32_t BRANCH_SIDES = 1010;
constexpr int32_t BRANCH_SEGMENTS = 1011;
constexpr int32_t BRANCH_BEND_X = 1012;
constexpr int32_t BRANCH_BEND_Z = 1013;
constexpr int32_t BRANCH_WOBBLE = 1014;
constexpr int32_t LEAF_RATIO = 1015;
constexpr int32_t BRANCH_GRAVITY = 1016;
constexpr int32_t LEAF_ALIGN = 1017;
constexpr int32_t BRANCH_LIMIT_DEPTH = 1018;
constexpr int32_t BRANCH_PARAM_1019 = 1019;
constexpr int32_t OUTPUT_MESH = 1020;
constexpr int32_t OUTPUT_LEAVES = 1021;
constexpr int32_t BRANCH_BARE_LEVELS = 1022;
constexpr int32_t LEAF_ROLL = 1023;
constexpr int32_t LEAF_PITCH = 1024;
constexpr int32_t LEAF_SEGMENTS = 1025;
constexpr int32_t LEAF_SPIN = 1026;
constexpr int32_t LEAF_SCALE_GRADIENT = 1027;
constexpr int32_t LEAF_COUNT = 1028;

// Roots.
constexpr int32_t ROOT_LENGTH = 4000;
constexpr int32_t ROOT_RADIUS = 4001;
constexpr int32_t ROOT_LEVELS = 4002;
constexpr int32_t ROOT_CHILDREN = 4003;
constexpr int32_t ROOT_TILT = 4004;
constexpr int32_t ROOT_TWIST = 4005;
constexpr int32_t ROOT_LENGTH_RATIO = 4006;
constexpr int32_t ROOT_CHILD_SCALE = 4007;
constexpr int32_t ROOT_FIRST_TILT = 4008;
constexpr int32_t ROOT_SEGMENTS = 4009;
constexpr int32_t ROOT_BEND_X = 4010;
constexpr int32_t ROOT_BEND_Z = 4011;
constexpr int32_t ROOT_GRAVITY = 4012;
constexpr int32_t ROOT_WOBBLE = 4013;
constexpr int32_t ROOT_BARE_LEVELS = 4014;
constexpr int32_t ROOT_MAX_DEPTH = 4015;
constexpr int32_t ROOT_MIN_RADIUS = 4016;
constexpr int32_t ROOT_LIMIT_DEPTH = 4017;
constexpr int32_t ROOT_OFFSET = 4018;
constexpr int32_t ROOT_ENABLE = 4019;

// Variation amounts.
constexpr int32_t BRANCH_LENGTH_VARIATION = 4021;
constexpr int32_t BRANCH_TILT_VARIATION = 4022;
constexpr int32_t BRANCH_TWIST_VARIATION = 4023;
constexpr int32_t BRANCH_SKIP = 4024;
constexpr int32_t LEAF_ROLL_VARIATION = 4025;
constexpr int32_t LEAF_PITCH_VARIATION = 4026;
constexpr int32_t LEAF_SKIP = 4027;
constexpr int32_t LEAF_SPIN_VARIATION = 4028;
constexpr int32_t ROOT_LENGTH_VARIATION = 4029;
constexpr int32_t ROOT_TILT_VARIATION = 4030;
constexpr int32_t ROOT_TWIST_VARIATION = 4031;
constexpr int32_t ROOT_SKIP = 4032;

// Written by the build.

// The version banner written on every build.
constexpr const char* VERSION_BANNER = "Sylvek 1.00";

// Writes the value a new generator object starts with under every id that has one.
void WriteInitialValues(host::ParameterContainer& container);

// Loads every parameter into the records with its conversions; an id the container lacks takes
// its reading default (BRANCH_LEVELS: the levels of the previous build).
void LoadParameters(const host::ParameterContainer& container, GrowthState& state);

// Keeps leafSegments at most levels × segments − 1 and writes a changed value back to
// LEAF_SEGMENTS, so the user sees what the build used.
void ClampLeafSegments(host::ParameterContainer& container, BranchSystem& branch);

// Whether the attribute view shows parameter `id` as enabled, from the records of the most
// recent build.
bool IsParameterEnabled(const GrowthState& state, int32_t id);

}  // namespace sylvek
