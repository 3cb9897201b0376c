// The generator's parameters at work: initial values, loading into the growth records with
// their conversions, the leaf segment clamp and the enabling rule, all driven by the one
// parameter table (parameter_table.h, which also names the ids).
#pragma once

#include <cstdint>

#include "host/container.h"
#include "source/growth/records.h"
#include "source/plugin/module_ids.h"
#include "source/plugin/parameter_table.h"

namespace sylvek {

// The version banner written on every build.
constexpr const char* VERSION_BANNER = "Sylvek 1.00";

// Writes the value a new generator object starts with under every id that has one.
void WriteInitialValues(host::ParameterContainer& container);

// Loads every parameter into the records with its conversions; an id the container lacks takes
// its reading default (BRANCH_LEVELS: the levels of the previous build).
void LoadParameters(const host::ParameterContainer& container, BuildInput& state);

// Keeps leafSegments at most levels × segments − 1 and writes a changed value back to
// LEAF_SEGMENTS, so the user sees what the build used.
void ClampLeafSegments(host::ParameterContainer& container, BranchSystem& branch);

// Whether the attribute view shows parameter `id` as enabled, from the records of the most
// recent build.
bool IsParameterEnabled(const BuildInput& state, int32_t id);

// The record field that `row` loads into, widened to double (a bool as 0 or 1), for checks that
// compare the records with the table. The row must have a field.
double FieldValue(const BuildInput& state, const Parameter& row);

}  // namespace sylvek
