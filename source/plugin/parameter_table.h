// The one table of the generator's parameters: for every id its identifier and type, its place
// in the description (group, unit, range, read-only), its three defaults, the record field a
// build loads it into, the conversion on the way and when the host shows it enabled. The loader
// and the initialiser (parameters.cpp), the records' module-load values (records.h), the
// description resource (written from this table at build time), `sylvek params`, the editor and
// the tests all read it. Plain constant data: it holds no engine or plug-in code, so the host
// applications read it too.
//
// To add a parameter, edit this table and, where they apply, two more places:
//   1. add its row to PARAMETERS below, in id order;
//   2. add its label under its id in resources/res/strings_en-US/description/Osylvek.json;
//   3. if the build loads it: add the field to its record in source/growth/records.h,
//      initialised with RecordDefault("<record>.<field>"), and list it in FIELDS in
//      source/plugin/parameters.cpp (the build stops on a row whose field is not listed there);
//   4. if code names it, a constant at the end of this file: NAME = IdOf("NAME").
// The description, the listing, the editor's panel and the tests follow from the row.
//
// The three defaults differ on purpose (BRANCH_TWIST: 57°, 10° and 25°); "fix" none of them:
//   recordDefault   what the engine's records hold at module load, before any build has loaded
//                   a value, in the field's units (after the conversion). The enabling query
//                   answers from it before the first build, a first build without BRANCH_LEVELS
//                   reads its levels, and an engine test's fresh GrowthState holds it.
//   readingDefault  what a build reads for an id the container does not hold (an id removed
//                   from the container, or one a new object never held), in container units.
//   initialValue    what a new generator object starts with (its initialisation writes it), in
//                   container units; a row without one is left out of a new object.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <numbers>
#include <optional>
#include <string_view>

#include "host/container.h"

namespace sylvek {

// How the value read from the container becomes its field.
enum class Conversion : uint8_t {
  None,            // int32 and bool as read; a float rounded to the nearest float
  Length,          // to the nearest float, then at least 1e-5: a zero length makes no path
  PercentOfFloat,  // a float × 100 in double, truncated toward zero, into an int32 field
  Negated,         // to the nearest float, negated: roots grow up in growth space
};

// When the host's attribute view shows the parameter as enabled; read from the records of the
// most recent build of any generator object.
enum class EnabledWhen : uint8_t {
  Always,
  BranchLimitDepth,  // while branch.limitDepth is on
  RootLimitDepth,    // while root.limitDepth is on
  LeafSegments,      // while branch.leafSegments is not 0
};

// One default: none, a number (int32 and bool values are held exactly, a bool as 0 or 1), or,
// for a reading default only, whatever the field holds from the previous build.
struct Default {
  enum class Kind : uint8_t { None, Number, PreviousBuild };
  Kind kind = Kind::None;
  double number = 0;
  std::string_view rule;  // PreviousBuild: what is read, in words

  constexpr Default() = default;
  constexpr Default(double value) : kind(Kind::Number), number(value) {}
  constexpr bool IsNumber() const { return kind == Kind::Number; }
};

// The reading default of a field that keeps the value of the previous build.
constexpr Default PreviousBuild(std::string_view rule) {
  Default d;
  d.kind = Default::Kind::PreviousBuild;
  d.rule = rule;
  return d;
}

struct Parameter {
  int32_t id = 0;
  std::string_view identifier;
  host::ValueType type = host::ValueType::Int32;
  std::string_view group;          // one of GROUPS
  std::string_view unit;           // "degrees" (radians inside), "length", "percent" or none
  std::optional<double> min, max;  // the description's range, in container units
  bool readOnly = false;           // written by the build itself, shown and never edited
  Default recordDefault;           // see the top of this file for why the three differ
  Default readingDefault;
  Default initialValue;
  std::string_view field;  // "<record>.<field>" the build loads it into, or none
  Conversion conversion = Conversion::None;
  EnabledWhen enabledWhen = EnabledWhen::Always;
};

// The description's groups, in the order the host shows them.
inline constexpr std::array<std::string_view, 6> GROUPS = {"Trunk and branches", "Leaves", "Roots",
                                                           "Variation",          "Output", "Info"};

namespace table {
using enum host::ValueType;
inline constexpr std::string_view TRUNK = "Trunk and branches";
inline constexpr std::string_view LEAVES = "Leaves";
inline constexpr std::string_view ROOTS = "Roots";
inline constexpr std::string_view VARIATION = "Variation";
inline constexpr std::string_view OUTPUT = "Output";
inline constexpr std::string_view INFO = "Info";
inline constexpr std::string_view DEGREES = "degrees";
inline constexpr std::string_view LENGTH = "length";
inline constexpr std::string_view PERCENT = "percent";
inline constexpr double TURN = 2 * std::numbers::pi;
inline constexpr double HALF_TURN = std::numbers::pi;
// The record values of the angles, as float literals: what the records have always held.
inline constexpr float ANGLE_33 = 0.57595867f;
inline constexpr float ANGLE_57 = 0.9948377f;
}  // namespace table

// A row names only what it has; every member it leaves out keeps its default above.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

// Every id the generator uses, in ascending order (4020 is not used).
inline constexpr auto PARAMETERS = [] {
  using namespace table;
  using enum Conversion;
  using enum EnabledWhen;
  // A row per parameter, read across.
  // clang-format off
  return std::to_array<Parameter>({
      {.id = 999, .identifier = "INFO_VERSION", .type = String, .group = INFO, .readOnly = true},

      // Trunk and branches, leaves and output: loaded into the branch record.
      {.id = 1000, .identifier = "BRANCH_LEVELS", .type = Int32, .group = TRUNK, .min = 0,
       .max = 40, .recordDefault = 4,
       .readingDefault = PreviousBuild("the levels of the previous build"), .initialValue = 4,
       .field = "branch.levels"},
      {.id = 1001, .identifier = "BRANCH_MAX_DEPTH", .type = Int32, .group = TRUNK, .min = 0,
       .max = 40, .recordDefault = 16, .readingDefault = 16, .initialValue = 16,
       .field = "branch.maxDepth", .enabledWhen = BranchLimitDepth},
      {.id = 1002, .identifier = "BRANCH_CHILDREN", .type = Int32, .group = TRUNK, .min = 0,
       .max = 12, .recordDefault = 3, .readingDefault = 3, .initialValue = 3,
       .field = "branch.children"},
      {.id = 1003, .identifier = "BRANCH_TILT", .type = Float, .group = TRUNK, .unit = DEGREES,
       .min = -TURN, .max = TURN, .recordDefault = ANGLE_33, .readingDefault = 0.5759586531581287,
       .initialValue = 0.7330382858376184, .field = "branch.tilt"},
      {.id = 1004, .identifier = "BRANCH_TWIST", .type = Float, .group = TRUNK, .unit = DEGREES,
       .min = -TURN, .max = TURN, .recordDefault = ANGLE_57, .readingDefault = 0.17453292519943295,
       .initialValue = 0.4363323129985824, .field = "branch.twist"},
      {.id = 1005, .identifier = "BRANCH_LENGTH_RATIO", .type = Float, .group = TRUNK, .min = 0,
       .max = 2, .recordDefault = 0.71f, .readingDefault = 0.71, .initialValue = 0.7,
       .field = "branch.lengthRatio"},
      {.id = 1006, .identifier = "BRANCH_CHILD_SCALE", .type = Float, .group = TRUNK, .min = 0,
       .max = 2, .recordDefault = 0.64f, .readingDefault = 0.64, .initialValue = 0.8,
       .field = "branch.childScale"},
      {.id = 1007, .identifier = "BRANCH_LENGTH", .type = Float, .group = TRUNK, .unit = LENGTH,
       .min = 0, .max = 100000, .recordDefault = 500, .readingDefault = 500, .initialValue = 115,
       .field = "branch.length", .conversion = Length},
      {.id = 1008, .identifier = "BRANCH_RADIUS", .type = Float, .group = TRUNK, .unit = LENGTH,
       .min = 0, .max = 10000, .recordDefault = 45, .readingDefault = 45, .initialValue = 10,
       .field = "branch.radius"},
      {.id = 1009, .identifier = "BRANCH_MIN_RADIUS", .type = Float, .group = TRUNK, .unit = LENGTH,
       .min = 0, .max = 10000, .recordDefault = 0, .readingDefault = 0, .initialValue = 0,
       .field = "branch.minRadius"},
      {.id = 1010, .identifier = "BRANCH_SIDES", .type = Int32, .group = TRUNK, .min = 3, .max = 64,
       .recordDefault = 16, .readingDefault = 16, .initialValue = 16, .field = "branch.sides"},
      {.id = 1011, .identifier = "BRANCH_SEGMENTS", .type = Int32, .group = TRUNK, .min = 0,
       .max = 40, .recordDefault = 2, .readingDefault = 4, .initialValue = 4,
       .field = "branch.segmentsPerLevel"},
      {.id = 1012, .identifier = "BRANCH_BEND_X", .type = Float, .group = TRUNK, .unit = DEGREES,
       .min = -HALF_TURN, .max = HALF_TURN, .recordDefault = 0,
       .readingDefault = 0.06981317007977318, .initialValue = 0.06981317007977318,
       .field = "branch.bendX"},
      {.id = 1013, .identifier = "BRANCH_BEND_Z", .type = Float, .group = TRUNK, .unit = DEGREES,
       .min = -HALF_TURN, .max = HALF_TURN, .recordDefault = 0,
       .readingDefault = 0.06981317007977318, .initialValue = 0.06981317007977318,
       .field = "branch.bendZ"},
      {.id = 1014, .identifier = "BRANCH_WOBBLE", .type = Float, .group = TRUNK, .min = 0, .max = 4,
       .recordDefault = 0, .readingDefault = 0.8, .initialValue = 0.25,
       .field = "variation.branchWobble"},
      {.id = 1015, .identifier = "LEAF_RATIO", .type = Int32, .group = LEAVES, .unit = PERCENT,
       .min = 0, .max = 100, .recordDefault = 100, .readingDefault = 100, .initialValue = 100,
       .field = "branch.leafRatio"},
      {.id = 1016, .identifier = "BRANCH_GRAVITY", .type = Float, .group = TRUNK, .min = -1,
       .max = 1, .recordDefault = 0.1f, .readingDefault = 0.04, .initialValue = 0.04,
       .field = "branch.gravity"},
      {.id = 1017, .identifier = "LEAF_ALIGN", .type = Float, .group = LEAVES, .min = -1, .max = 1,
       .recordDefault = 0, .readingDefault = 0, .initialValue = 0, .field = "branch.leafAlign",
       .conversion = PercentOfFloat},
      {.id = 1018, .identifier = "BRANCH_LIMIT_DEPTH", .type = Bool, .group = TRUNK,
       .recordDefault = true, .readingDefault = true, .initialValue = true,
       .field = "branch.limitDepth"},
      // Kept in every new object's container; nothing in the growth reads it.
      {.id = 1019, .identifier = "BRANCH_PARAM_1019", .type = Float, .group = TRUNK, .min = 0,
       .max = 10, .readingDefault = 1, .initialValue = 1},
      {.id = 1020, .identifier = "OUTPUT_MESH", .type = Bool, .group = OUTPUT,
       .recordDefault = false, .readingDefault = true, .initialValue = true,
       .field = "branch.outputMesh"},
      {.id = 1021, .identifier = "OUTPUT_LEAVES", .type = Bool, .group = OUTPUT,
       .recordDefault = false, .readingDefault = true, .initialValue = true,
       .field = "branch.outputLeaves"},
      {.id = 1022, .identifier = "BRANCH_BARE_LEVELS", .type = Int32, .group = TRUNK, .min = 0,
       .max = 40, .recordDefault = 0, .readingDefault = 0, .initialValue = 0,
       .field = "branch.bareLevels", .enabledWhen = BranchLimitDepth},
      {.id = 1023, .identifier = "LEAF_ROLL", .type = Float, .group = LEAVES, .unit = DEGREES,
       .min = -TURN, .max = TURN, .recordDefault = 0, .readingDefault = 0, .initialValue = 0,
       .field = "branch.leafRoll", .enabledWhen = LeafSegments},
      {.id = 1024, .identifier = "LEAF_PITCH", .type = Float, .group = LEAVES, .unit = DEGREES,
       .min = -TURN, .max = TURN, .recordDefault = 0, .readingDefault = 0, .initialValue = 0,
       .field = "branch.leafPitch"},
      // Clamped after loading to levels × segments − 1 (ClampLeafSegments).
      {.id = 1025, .identifier = "LEAF_SEGMENTS", .type = Int32, .group = LEAVES, .min = -1,
       .max = 1599, .recordDefault = 0, .readingDefault = 0, .initialValue = 0,
       .field = "branch.leafSegments"},
      {.id = 1026, .identifier = "LEAF_SPIN", .type = Float, .group = LEAVES, .unit = DEGREES,
       .min = -TURN, .max = TURN, .recordDefault = 0, .readingDefault = 0, .initialValue = 0,
       .field = "branch.leafSpin", .enabledWhen = LeafSegments},
      // A new object does not hold it: it reads 0.
      {.id = 1027, .identifier = "LEAF_SCALE_GRADIENT", .type = Int32, .group = LEAVES,
       .unit = PERCENT, .min = -100, .max = 100, .recordDefault = 0, .readingDefault = 0,
       .field = "branch.leafScaleGradient", .enabledWhen = LeafSegments},
      {.id = 1028, .identifier = "LEAF_COUNT", .type = Int32, .group = LEAVES, .min = 0, .max = 64,
       .recordDefault = 1, .readingDefault = 1, .initialValue = 1, .field = "branch.leafCount"},

      {.id = 3000, .identifier = "BOUNDS_MIN", .type = Vector, .group = INFO, .unit = LENGTH,
       .readOnly = true},
      {.id = 3001, .identifier = "BOUNDS_MAX", .type = Vector, .group = INFO, .unit = LENGTH,
       .readOnly = true},

      // Roots: loaded into the root record.
      {.id = 4000, .identifier = "ROOT_LENGTH", .type = Float, .group = ROOTS, .unit = LENGTH,
       .min = 0, .max = 100000, .recordDefault = 500, .readingDefault = 500, .initialValue = 59,
       .field = "root.length", .conversion = Length},
      {.id = 4001, .identifier = "ROOT_RADIUS", .type = Float, .group = ROOTS, .unit = LENGTH,
       .min = 0, .max = 10000, .recordDefault = 45, .readingDefault = 45, .initialValue = 10,
       .field = "root.radius"},
      {.id = 4002, .identifier = "ROOT_LEVELS", .type = Int32, .group = ROOTS, .min = 0, .max = 40,
       .recordDefault = 3, .readingDefault = 4, .initialValue = 4, .field = "root.levels"},
      {.id = 4003, .identifier = "ROOT_CHILDREN", .type = Int32, .group = ROOTS, .min = 0,
       .max = 12, .recordDefault = 3, .readingDefault = 3, .initialValue = 5,
       .field = "root.children"},
      {.id = 4004, .identifier = "ROOT_TILT", .type = Float, .group = ROOTS, .unit = DEGREES,
       .min = -TURN, .max = TURN, .recordDefault = ANGLE_33, .readingDefault = 0.5759586531581287,
       .initialValue = 0.6108652381980153, .field = "root.tilt"},
      {.id = 4005, .identifier = "ROOT_TWIST", .type = Float, .group = ROOTS, .unit = DEGREES,
       .min = -TURN, .max = TURN, .recordDefault = ANGLE_57, .readingDefault = 0.17453292519943295,
       .initialValue = 0, .field = "root.twist"},
      {.id = 4006, .identifier = "ROOT_LENGTH_RATIO", .type = Float, .group = ROOTS, .min = 0,
       .max = 2, .recordDefault = 0.71f, .readingDefault = 0.71, .initialValue = 0.73,
       .field = "root.lengthRatio"},
      {.id = 4007, .identifier = "ROOT_CHILD_SCALE", .type = Float, .group = ROOTS, .min = 0,
       .max = 2, .recordDefault = 0.64f, .readingDefault = 0.64, .initialValue = 1,
       .field = "root.childScale"},
      {.id = 4008, .identifier = "ROOT_FIRST_TILT", .type = Float, .group = ROOTS, .unit = DEGREES,
       .min = -TURN, .max = TURN, .recordDefault = ANGLE_33, .readingDefault = 0.5759586531581287,
       .initialValue = 1.48352986419518, .field = "root.firstTilt"},
      {.id = 4009, .identifier = "ROOT_SEGMENTS", .type = Int32, .group = ROOTS, .min = 0,
       .max = 40, .recordDefault = 2, .readingDefault = 4, .initialValue = 7,
       .field = "root.segmentsPerLevel"},
      {.id = 4010, .identifier = "ROOT_BEND_X", .type = Float, .group = ROOTS, .unit = DEGREES,
       .min = -HALF_TURN, .max = HALF_TURN, .recordDefault = 0,
       .readingDefault = 0.06981317007977318, .initialValue = 0, .field = "root.bendX"},
      {.id = 4011, .identifier = "ROOT_BEND_Z", .type = Float, .group = ROOTS, .unit = DEGREES,
       .min = -HALF_TURN, .max = HALF_TURN, .recordDefault = 0,
       .readingDefault = 0.06981317007977318, .initialValue = 0, .field = "root.bendZ"},
      {.id = 4012, .identifier = "ROOT_GRAVITY", .type = Float, .group = ROOTS, .min = -1, .max = 1,
       .recordDefault = 0.1f, .readingDefault = 0.04, .initialValue = 0.04, .field = "root.gravity",
       .conversion = Negated},
      {.id = 4013, .identifier = "ROOT_WOBBLE", .type = Float, .group = ROOTS, .min = 0, .max = 4,
       .recordDefault = 0, .readingDefault = 0, .initialValue = 0.15,
       .field = "variation.rootWobble"},
      {.id = 4014, .identifier = "ROOT_BARE_LEVELS", .type = Int32, .group = ROOTS, .min = 0,
       .max = 40, .recordDefault = 0, .readingDefault = 0, .initialValue = 0,
       .field = "root.bareLevels", .enabledWhen = RootLimitDepth},
      {.id = 4015, .identifier = "ROOT_MAX_DEPTH", .type = Int32, .group = ROOTS, .min = 0,
       .max = 40, .recordDefault = 16, .readingDefault = 16, .initialValue = 16,
       .field = "root.maxDepth", .enabledWhen = RootLimitDepth},
      {.id = 4016, .identifier = "ROOT_MIN_RADIUS", .type = Float, .group = ROOTS, .unit = LENGTH,
       .min = 0, .max = 10000, .recordDefault = 0, .readingDefault = 0, .initialValue = 0,
       .field = "root.minRadius"},
      {.id = 4017, .identifier = "ROOT_LIMIT_DEPTH", .type = Bool, .group = ROOTS,
       .recordDefault = true, .readingDefault = true, .initialValue = false,
       .field = "root.limitDepth"},
      {.id = 4018, .identifier = "ROOT_OFFSET", .type = Float, .group = ROOTS, .unit = LENGTH,
       .min = -100000, .max = 100000, .recordDefault = 0, .readingDefault = 0, .initialValue = 0,
       .field = "root.offset"},
      {.id = 4019, .identifier = "ROOT_ENABLE", .type = Bool, .group = ROOTS, .recordDefault = true,
       .readingDefault = false, .initialValue = false, .field = "root.enabled"},

      // Variation amounts: 0 is none.
      {.id = 4021, .identifier = "BRANCH_LENGTH_VARIATION", .type = Float, .group = VARIATION,
       .min = 0, .max = 1, .recordDefault = 0, .readingDefault = 0, .initialValue = 0.1,
       .field = "variation.branchLengthVariation"},
      {.id = 4022, .identifier = "BRANCH_TILT_VARIATION", .type = Float, .group = VARIATION,
       .min = 0, .max = 1, .recordDefault = 0, .readingDefault = 0, .initialValue = 0.02,
       .field = "variation.branchTiltVariation"},
      {.id = 4023, .identifier = "BRANCH_TWIST_VARIATION", .type = Float, .group = VARIATION,
       .min = 0, .max = 1, .recordDefault = 0, .readingDefault = 0, .initialValue = 0.02,
       .field = "variation.branchTwistVariation"},
      {.id = 4024, .identifier = "BRANCH_SKIP", .type = Float, .group = VARIATION, .min = 0,
       .max = 1, .recordDefault = 0, .readingDefault = 0, .initialValue = 0,
       .field = "variation.branchSkip"},
      {.id = 4025, .identifier = "LEAF_ROLL_VARIATION", .type = Float, .group = VARIATION, .min = 0,
       .max = 1, .recordDefault = 0, .readingDefault = 0, .initialValue = 0.1,
       .field = "variation.leafRollVariation"},
      {.id = 4026, .identifier = "LEAF_PITCH_VARIATION", .type = Float, .group = VARIATION,
       .min = 0, .max = 1, .recordDefault = 0, .readingDefault = 0, .initialValue = 0.1,
       .field = "variation.leafPitchVariation"},
      {.id = 4027, .identifier = "LEAF_SKIP", .type = Float, .group = VARIATION, .min = 0, .max = 1,
       .recordDefault = 0, .readingDefault = 0, .initialValue = 0, .field = "variation.leafSkip"},
      {.id = 4028, .identifier = "LEAF_SPIN_VARIATION", .type = Float, .group = VARIATION, .min = 0,
       .max = 1, .recordDefault = 0, .readingDefault = 0, .initialValue = 0.1,
       .field = "variation.leafSpinVariation"},
      {.id = 4029, .identifier = "ROOT_LENGTH_VARIATION", .type = Float, .group = VARIATION,
       .min = 0, .max = 1, .recordDefault = 0, .readingDefault = 0, .initialValue = 0.1,
       .field = "variation.rootLengthVariation"},
      {.id = 4030, .identifier = "ROOT_TILT_VARIATION", .type = Float, .group = VARIATION, .min = 0,
       .max = 1, .recordDefault = 0, .readingDefault = 0, .initialValue = 0.02,
       .field = "variation.rootTiltVariation"},
      {.id = 4031, .identifier = "ROOT_TWIST_VARIATION", .type = Float, .group = VARIATION,
       .min = 0, .max = 1, .recordDefault = 0, .readingDefault = 0, .initialValue = 0.02,
       .field = "variation.rootTwistVariation"},
      {.id = 4032, .identifier = "ROOT_SKIP", .type = Float, .group = VARIATION, .min = 0, .max = 1,
       .recordDefault = 0, .readingDefault = 0, .initialValue = 0, .field = "variation.rootSkip"},
      // Beyond the original set: 0, what a file without it reads, keeps every tree as it was.
      {.id = 4033, .identifier = "VARIATION_SEED", .type = Int32, .group = VARIATION,
       .min = INT32_MIN, .max = INT32_MAX, .recordDefault = 0, .readingDefault = 0,
       .initialValue = 0, .field = "variation.seed"},
  });
  // clang-format on
}();

#pragma GCC diagnostic pop

// What every includer checks while compiling: ids ascending (so each is given once),
// identifiers unique, groups known, and defaults only where a value of the type can be held.
consteval bool TableIsWellFormed() {
  for (size_t r = 0; r < PARAMETERS.size(); ++r) {
    const Parameter& row = PARAMETERS[r];
    if (r > 0 && PARAMETERS[r - 1].id >= row.id) throw "ids ascend through the table";
    for (size_t other = 0; other < r; ++other) {
      if (PARAMETERS[other].identifier == row.identifier) throw "an identifier is given twice";
    }
    bool known = false;
    for (std::string_view group : GROUPS) known = known || group == row.group;
    if (!known) throw "a row's group is not one of GROUPS";
    const bool number = row.type == host::ValueType::Int32 || row.type == host::ValueType::Float ||
                        row.type == host::ValueType::Bool;
    for (const Default* d : {&row.recordDefault, &row.readingDefault, &row.initialValue}) {
      if (d->kind != Default::Kind::None && !number) throw "only numbers have defaults";
    }
    if (row.recordDefault.kind == Default::Kind::PreviousBuild ||
        row.initialValue.kind == Default::Kind::PreviousBuild) {
      throw "only a reading default can be the previous build's value";
    }
    if (row.readOnly && (row.readingDefault.kind != Default::Kind::None || !row.field.empty())) {
      throw "a read-only row is written by the build, never read into a field";
    }
    if (row.min && row.max && *row.min > *row.max) throw "a range's min is above its max";
  }
  return true;
}
static_assert(TableIsWellFormed());

// The row of `id`, or null.
constexpr const Parameter* FindParameter(int32_t id) {
  for (const Parameter& p : PARAMETERS) {
    if (p.id == id) return &p;
  }
  return nullptr;
}

// A number default as a container value of the row's type: int32, bool or a double.
inline host::Value ValueOf(const Parameter& row, const Default& number) {
  switch (row.type) {
    case host::ValueType::Int32:
      return static_cast<int32_t>(number.number);
    case host::ValueType::Bool:
      return number.number != 0;
    default:
      return number.number;
  }
}

// The id of an identifier of the table; naming one the table lacks stops the build.
consteval int32_t IdOf(std::string_view identifier) {
  for (const Parameter& p : PARAMETERS) {
    if (p.identifier == identifier) return p.id;
  }
  throw "no parameter has this identifier";
}

// A record default, converted to the field's type where the record is declared.
struct RecordValue {
  double number;
  template <class T>
  constexpr operator T() const {
    return static_cast<T>(number);
  }
};

// The record default of the row that loads into `field` ("branch.twist"); naming a field no row
// loads into, or one whose row has no record default, stops the build.
consteval RecordValue RecordDefault(std::string_view field) {
  for (const Parameter& p : PARAMETERS) {
    if (p.field == field && p.recordDefault.IsNumber()) return {p.recordDefault.number};
  }
  throw "no parameter loads into this field with a record default";
}

// Trunk and branches.
inline constexpr int32_t BRANCH_LEVELS = IdOf("BRANCH_LEVELS");
inline constexpr int32_t BRANCH_MAX_DEPTH = IdOf("BRANCH_MAX_DEPTH");
inline constexpr int32_t BRANCH_CHILDREN = IdOf("BRANCH_CHILDREN");
inline constexpr int32_t BRANCH_TILT = IdOf("BRANCH_TILT");
inline constexpr int32_t BRANCH_TWIST = IdOf("BRANCH_TWIST");
inline constexpr int32_t BRANCH_LENGTH_RATIO = IdOf("BRANCH_LENGTH_RATIO");
inline constexpr int32_t BRANCH_CHILD_SCALE = IdOf("BRANCH_CHILD_SCALE");
inline constexpr int32_t BRANCH_LENGTH = IdOf("BRANCH_LENGTH");
inline constexpr int32_t BRANCH_RADIUS = IdOf("BRANCH_RADIUS");
inline constexpr int32_t BRANCH_MIN_RADIUS = IdOf("BRANCH_MIN_RADIUS");
inline constexpr int32_t BRANCH_SIDES = IdOf("BRANCH_SIDES");
inline constexpr int32_t BRANCH_SEGMENTS = IdOf("BRANCH_SEGMENTS");
inline constexpr int32_t BRANCH_BEND_X = IdOf("BRANCH_BEND_X");
inline constexpr int32_t BRANCH_BEND_Z = IdOf("BRANCH_BEND_Z");
inline constexpr int32_t BRANCH_WOBBLE = IdOf("BRANCH_WOBBLE");
inline constexpr int32_t LEAF_RATIO = IdOf("LEAF_RATIO");
inline constexpr int32_t BRANCH_GRAVITY = IdOf("BRANCH_GRAVITY");
inline constexpr int32_t LEAF_ALIGN = IdOf("LEAF_ALIGN");
inline constexpr int32_t BRANCH_LIMIT_DEPTH = IdOf("BRANCH_LIMIT_DEPTH");
inline constexpr int32_t BRANCH_PARAM_1019 = IdOf("BRANCH_PARAM_1019");
inline constexpr int32_t OUTPUT_MESH = IdOf("OUTPUT_MESH");
inline constexpr int32_t OUTPUT_LEAVES = IdOf("OUTPUT_LEAVES");
inline constexpr int32_t BRANCH_BARE_LEVELS = IdOf("BRANCH_BARE_LEVELS");
inline constexpr int32_t LEAF_ROLL = IdOf("LEAF_ROLL");
inline constexpr int32_t LEAF_PITCH = IdOf("LEAF_PITCH");
inline constexpr int32_t LEAF_SEGMENTS = IdOf("LEAF_SEGMENTS");
inline constexpr int32_t LEAF_SPIN = IdOf("LEAF_SPIN");
inline constexpr int32_t LEAF_SCALE_GRADIENT = IdOf("LEAF_SCALE_GRADIENT");
inline constexpr int32_t LEAF_COUNT = IdOf("LEAF_COUNT");

// Roots.
inline constexpr int32_t ROOT_LENGTH = IdOf("ROOT_LENGTH");
inline constexpr int32_t ROOT_RADIUS = IdOf("ROOT_RADIUS");
inline constexpr int32_t ROOT_LEVELS = IdOf("ROOT_LEVELS");
inline constexpr int32_t ROOT_CHILDREN = IdOf("ROOT_CHILDREN");
inline constexpr int32_t ROOT_TILT = IdOf("ROOT_TILT");
inline constexpr int32_t ROOT_TWIST = IdOf("ROOT_TWIST");
inline constexpr int32_t ROOT_LENGTH_RATIO = IdOf("ROOT_LENGTH_RATIO");
inline constexpr int32_t ROOT_CHILD_SCALE = IdOf("ROOT_CHILD_SCALE");
inline constexpr int32_t ROOT_FIRST_TILT = IdOf("ROOT_FIRST_TILT");
inline constexpr int32_t ROOT_SEGMENTS = IdOf("ROOT_SEGMENTS");
inline constexpr int32_t ROOT_BEND_X = IdOf("ROOT_BEND_X");
inline constexpr int32_t ROOT_BEND_Z = IdOf("ROOT_BEND_Z");
inline constexpr int32_t ROOT_GRAVITY = IdOf("ROOT_GRAVITY");
inline constexpr int32_t ROOT_WOBBLE = IdOf("ROOT_WOBBLE");
inline constexpr int32_t ROOT_BARE_LEVELS = IdOf("ROOT_BARE_LEVELS");
inline constexpr int32_t ROOT_MAX_DEPTH = IdOf("ROOT_MAX_DEPTH");
inline constexpr int32_t ROOT_MIN_RADIUS = IdOf("ROOT_MIN_RADIUS");
inline constexpr int32_t ROOT_LIMIT_DEPTH = IdOf("ROOT_LIMIT_DEPTH");
inline constexpr int32_t ROOT_OFFSET = IdOf("ROOT_OFFSET");
inline constexpr int32_t ROOT_ENABLE = IdOf("ROOT_ENABLE");

// Variation amounts.
inline constexpr int32_t BRANCH_LENGTH_VARIATION = IdOf("BRANCH_LENGTH_VARIATION");
inline constexpr int32_t BRANCH_TILT_VARIATION = IdOf("BRANCH_TILT_VARIATION");
inline constexpr int32_t BRANCH_TWIST_VARIATION = IdOf("BRANCH_TWIST_VARIATION");
inline constexpr int32_t BRANCH_SKIP = IdOf("BRANCH_SKIP");
inline constexpr int32_t LEAF_ROLL_VARIATION = IdOf("LEAF_ROLL_VARIATION");
inline constexpr int32_t LEAF_PITCH_VARIATION = IdOf("LEAF_PITCH_VARIATION");
inline constexpr int32_t LEAF_SKIP = IdOf("LEAF_SKIP");
inline constexpr int32_t LEAF_SPIN_VARIATION = IdOf("LEAF_SPIN_VARIATION");
inline constexpr int32_t ROOT_LENGTH_VARIATION = IdOf("ROOT_LENGTH_VARIATION");
inline constexpr int32_t ROOT_TILT_VARIATION = IdOf("ROOT_TILT_VARIATION");
inline constexpr int32_t ROOT_TWIST_VARIATION = IdOf("ROOT_TWIST_VARIATION");
inline constexpr int32_t ROOT_SKIP = IdOf("ROOT_SKIP");
inline constexpr int32_t VARIATION_SEED = IdOf("VARIATION_SEED");

// Written by the build.
inline constexpr int32_t INFO_VERSION = IdOf("INFO_VERSION");
inline constexpr int32_t BOUNDS_MIN = IdOf("BOUNDS_MIN");
inline constexpr int32_t BOUNDS_MAX = IdOf("BOUNDS_MAX");

}  // namespace sylvek
