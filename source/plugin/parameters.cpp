// The generator's parameters: the table's rows written, read and converted.
#include "source/plugin/parameters.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cmath>
#include <cstddef>
#include <string_view>
#include <type_traits>
#include <utility>

namespace sylvek {
namespace {

// A record field that a row loads into, under the name the table gives it. Exactly one of the
// three accessors is set, after the field's type.
struct Field {
  std::string_view name;
  int32_t* (*int32)(BuildInput&) = nullptr;
  float* (*real)(BuildInput&) = nullptr;
  bool* (*flag)(BuildInput&) = nullptr;
};

template <auto Record, auto Member>
constexpr Field Bind(std::string_view name) {
  using T = std::remove_cvref_t<decltype(std::declval<BuildInput&>().*Record.*Member)>;
  constexpr auto at = [](BuildInput& s) { return &(s.*Record.*Member); };
  Field field{name};
  if constexpr (std::is_same_v<T, int32_t>) {
    field.int32 = at;
  } else if constexpr (std::is_same_v<T, float>) {
    field.real = at;
  } else {
    static_assert(std::is_same_v<T, bool>, "a parameter loads into an int32, float or bool");
    field.flag = at;
  }
  return field;
}

// Spells the table's name of a field from the record and the member, so the two cannot differ.
#define SYLVEK_FIELD(record, member) \
  Bind<&BuildInput::record, &decltype(BuildInput::record)::member>(#record "." #member)

// Every field that a row of the table loads into.
constexpr Field FIELDS[] = {
    SYLVEK_FIELD(branch, levels),
    SYLVEK_FIELD(branch, maxDepth),
    SYLVEK_FIELD(branch, bareLevels),
    SYLVEK_FIELD(branch, children),
    SYLVEK_FIELD(branch, tilt),
    SYLVEK_FIELD(branch, twist),
    SYLVEK_FIELD(branch, lengthRatio),
    SYLVEK_FIELD(branch, childScale),
    SYLVEK_FIELD(branch, length),
    SYLVEK_FIELD(branch, radius),
    SYLVEK_FIELD(branch, minRadius),
    SYLVEK_FIELD(branch, sides),
    SYLVEK_FIELD(branch, segmentsPerLevel),
    SYLVEK_FIELD(branch, gravity),
    SYLVEK_FIELD(branch, leafAlign),
    SYLVEK_FIELD(branch, bendX),
    SYLVEK_FIELD(branch, bendZ),
    SYLVEK_FIELD(branch, leafRatio),
    SYLVEK_FIELD(branch, leafRoll),
    SYLVEK_FIELD(branch, leafPitch),
    SYLVEK_FIELD(branch, leafSpin),
    SYLVEK_FIELD(branch, leafSegments),
    SYLVEK_FIELD(branch, leafCount),
    SYLVEK_FIELD(branch, leafScaleGradient),
    SYLVEK_FIELD(branch, limitDepth),
    SYLVEK_FIELD(branch, outputMesh),
    SYLVEK_FIELD(branch, outputLeaves),
    SYLVEK_FIELD(root, levels),
    SYLVEK_FIELD(root, maxDepth),
    SYLVEK_FIELD(root, bareLevels),
    SYLVEK_FIELD(root, children),
    SYLVEK_FIELD(root, tilt),
    SYLVEK_FIELD(root, twist),
    SYLVEK_FIELD(root, lengthRatio),
    SYLVEK_FIELD(root, childScale),
    SYLVEK_FIELD(root, length),
    SYLVEK_FIELD(root, radius),
    SYLVEK_FIELD(root, minRadius),
    SYLVEK_FIELD(root, firstTilt),
    SYLVEK_FIELD(root, segmentsPerLevel),
    SYLVEK_FIELD(root, gravity),
    SYLVEK_FIELD(root, bendX),
    SYLVEK_FIELD(root, bendZ),
    SYLVEK_FIELD(root, offset),
    SYLVEK_FIELD(root, limitDepth),
    SYLVEK_FIELD(root, enabled),
    SYLVEK_FIELD(variation, branchWobble),
    SYLVEK_FIELD(variation, branchLengthVariation),
    SYLVEK_FIELD(variation, branchTiltVariation),
    SYLVEK_FIELD(variation, branchTwistVariation),
    SYLVEK_FIELD(variation, branchSkip),
    SYLVEK_FIELD(variation, leafRollVariation),
    SYLVEK_FIELD(variation, leafPitchVariation),
    SYLVEK_FIELD(variation, leafSkip),
    SYLVEK_FIELD(variation, leafSpinVariation),
    SYLVEK_FIELD(variation, rootWobble),
    SYLVEK_FIELD(variation, rootLengthVariation),
    SYLVEK_FIELD(variation, rootTiltVariation),
    SYLVEK_FIELD(variation, rootTwistVariation),
    SYLVEK_FIELD(variation, rootSkip),
    SYLVEK_FIELD(variation, seed),
};

#undef SYLVEK_FIELD

constexpr const Field* FindField(std::string_view name) {
  for (const Field& field : FIELDS) {
    if (field.name == name) return &field;
  }
  return nullptr;
}

// Whether a row's type and conversion suit the type of its field.
constexpr bool Suits(const Parameter& row, const Field& field) {
  switch (row.type) {
    case host::ValueType::Int32:
      return row.conversion == Conversion::None && field.int32;
    case host::ValueType::Bool:
      return row.conversion == Conversion::None && field.flag;
    case host::ValueType::Float:
      return row.conversion == Conversion::PercentOfFloat ? field.int32 != nullptr
                                                          : field.real != nullptr;
    default:
      return false;
  }
}

// The field of every row, by the row's place in the table; checked while compiling, so that a
// row whose field is not listed, or does not suit it, stops the build.
constexpr auto ROW_FIELDS = [] {
  std::array<const Field*, PARAMETERS.size()> fields{};
  for (size_t r = 0; r < PARAMETERS.size(); ++r) {
    const Parameter& row = PARAMETERS[r];
    if (row.field.empty()) continue;
    fields[r] = FindField(row.field);
    if (!fields[r]) throw "a row loads into a field that FIELDS does not list";
    if (!Suits(row, *fields[r])) throw "a row's type or conversion does not suit its field";
    if (!row.recordDefault.IsNumber()) throw "a loaded row needs a record default";
    if (row.readingDefault.kind == Default::Kind::None) {
      throw "a loaded row needs a reading default";
    }
    if (row.readingDefault.kind == Default::Kind::PreviousBuild &&
        row.conversion != Conversion::None) {
      throw "a field keeps its previous value only without a conversion";
    }
  }
  for (const Field& field : FIELDS) {
    if (std::count_if(PARAMETERS.begin(), PARAMETERS.end(),
                      [&](const Parameter& row) { return row.field == field.name; }) != 1) {
      throw "every field of FIELDS is loaded by exactly one row";
    }
  }
  return fields;
}();

// The reading default of a row for a field that holds `current` now.
template <class T>
T Fallback(const Parameter& row, T current) {
  return row.readingDefault.IsNumber() ? static_cast<T>(row.readingDefault.number) : current;
}

// A length below 1e-5 would make a zero-length path; it loads as 1e-5.
float AtLeastSmallestLength(float length) {
  return length < 1e-5f ? 1e-5f : length;
}

// value × 100 in double, truncated toward zero; saturated so no value is undefined.
int32_t HundredthsTruncated(double value) {
  const double scaled = value * 100.0;
  if (std::isnan(scaled)) return 0;
  if (scaled >= 2147483647.0) return INT32_MAX;
  if (scaled <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(scaled);
}

// Reads a float row as a double and stores it with its conversion; floats land as the nearest
// 32-bit float.
void LoadFloat(const host::ParameterContainer& c, const Parameter& row, const Field& field,
               BuildInput& s) {
  switch (row.conversion) {
    case Conversion::None:
      *field.real(s) =
          static_cast<float>(c.GetFloat(row.id, Fallback(row, double{*field.real(s)})));
      return;
    case Conversion::Length:
      *field.real(s) =
          AtLeastSmallestLength(static_cast<float>(c.GetFloat(row.id, row.readingDefault.number)));
      return;
    case Conversion::Negated:
      // Roots grow up in growth space and are turned over by the root mapping.
      *field.real(s) = -static_cast<float>(c.GetFloat(row.id, row.readingDefault.number));
      return;
    case Conversion::PercentOfFloat:
      *field.int32(s) = HundredthsTruncated(c.GetFloat(row.id, row.readingDefault.number));
      return;
  }
}

void LoadRow(const host::ParameterContainer& c, const Parameter& row, const Field& field,
             BuildInput& s) {
  switch (row.type) {
    case host::ValueType::Int32:
      *field.int32(s) = c.GetInt32(row.id, Fallback(row, *field.int32(s)));
      return;
    case host::ValueType::Bool:
      *field.flag(s) = c.GetBool(row.id, Fallback(row, *field.flag(s)));
      return;
    case host::ValueType::Float:
      LoadFloat(c, row, field, s);
      return;
    default:
      assert(false && "only int32, float and bool rows load into a field");
  }
}

}  // namespace

void WriteInitialValues(host::ParameterContainer& c) {
  for (const Parameter& row : PARAMETERS) {
    if (row.initialValue.IsNumber()) c.Set(row.id, ValueOf(row, row.initialValue));
  }
}

void LoadParameters(const host::ParameterContainer& container, BuildInput& state) {
  for (size_t r = 0; r < PARAMETERS.size(); ++r) {
    if (ROW_FIELDS[r]) LoadRow(container, PARAMETERS[r], *ROW_FIELDS[r], state);
  }
}

void ClampLeafSegments(host::ParameterContainer& container, BranchSystem& branch) {
  // In 64 bits and then bounded, so an oversized path cannot overflow; such paths are refused
  // by the build anyway.
  const int64_t bound64 = int64_t{branch.levels} * branch.segmentsPerLevel - 1;
  const auto bound = static_cast<int32_t>(std::clamp<int64_t>(bound64, INT32_MIN, INT32_MAX));
  if (branch.leafSegments > bound) {
    branch.leafSegments = bound;
    container.SetInt32(LEAF_SEGMENTS, bound);
  }
}

bool IsParameterEnabled(const BuildInput& state, int32_t id) {
  const Parameter* row = FindParameter(id);
  switch (row ? row->enabledWhen : EnabledWhen::Always) {
    case EnabledWhen::BranchLimitDepth:
      return state.branch.limitDepth;
    case EnabledWhen::RootLimitDepth:
      return state.root.limitDepth;
    case EnabledWhen::LeafSegments:
      return state.branch.leafSegments != 0;
    case EnabledWhen::Always:
      break;
  }
  return true;
}

double FieldValue(const BuildInput& state, const Parameter& row) {
  const Field* field = FindField(row.field);
  assert(field && "the row has a field");
  // The accessors serve the loader too; here they are only read through.
  auto& s = const_cast<BuildInput&>(state);
  if (field->int32) return *field->int32(s);
  if (field->real) return *field->real(s);
  return *field->flag(s) ? 1 : 0;
}

}  // namespace sylvek
