// Any number in any parameter, as a script may write it, gives a tree or a refusal with a
// reason: never an index outside the mesh (and, under the sanitizers, no undefined behaviour).
#include <cmath>
#include <limits>

#include "tests/plugin/plugin_fixture.h"

namespace sylvek::test {
namespace {

class ExtremeValues : public PluginTest {};

// Every writable id of the generator, by the container type the attribute view writes.
constexpr int32_t INT_IDS[] = {
    BRANCH_LEVELS, BRANCH_MAX_DEPTH,   BRANCH_CHILDREN, BRANCH_SIDES,        BRANCH_SEGMENTS,
    LEAF_RATIO,    BRANCH_BARE_LEVELS, LEAF_SEGMENTS,   LEAF_SCALE_GRADIENT, LEAF_COUNT,
    ROOT_LEVELS,   ROOT_CHILDREN,      ROOT_SEGMENTS,   ROOT_BARE_LEVELS,    ROOT_MAX_DEPTH};
constexpr int32_t FLOAT_IDS[] = {BRANCH_TILT,
                                 BRANCH_TWIST,
                                 BRANCH_LENGTH_RATIO,
                                 BRANCH_CHILD_SCALE,
                                 BRANCH_LENGTH,
                                 BRANCH_RADIUS,
                                 BRANCH_MIN_RADIUS,
                                 BRANCH_BEND_X,
                                 BRANCH_BEND_Z,
                                 BRANCH_WOBBLE,
                                 BRANCH_GRAVITY,
                                 LEAF_ALIGN,
                                 BRANCH_PARAM_1019,
                                 LEAF_ROLL,
                                 LEAF_PITCH,
                                 LEAF_SPIN,
                                 ROOT_LENGTH,
                                 ROOT_RADIUS,
                                 ROOT_TILT,
                                 ROOT_TWIST,
                                 ROOT_LENGTH_RATIO,
                                 ROOT_CHILD_SCALE,
                                 ROOT_FIRST_TILT,
                                 ROOT_BEND_X,
                                 ROOT_BEND_Z,
                                 ROOT_GRAVITY,
                                 ROOT_WOBBLE,
                                 ROOT_MIN_RADIUS,
                                 ROOT_OFFSET,
                                 BRANCH_LENGTH_VARIATION,
                                 BRANCH_TILT_VARIATION,
                                 BRANCH_TWIST_VARIATION,
                                 BRANCH_SKIP,
                                 LEAF_ROLL_VARIATION,
                                 LEAF_PITCH_VARIATION,
                                 LEAF_SKIP,
                                 LEAF_SPIN_VARIATION,
                                 ROOT_LENGTH_VARIATION,
                                 ROOT_TILT_VARIATION,
                                 ROOT_TWIST_VARIATION,
                                 ROOT_SKIP};

constexpr int32_t INT_VALUES[] = {std::numeric_limits<int32_t>::min(), -1000000, -1, 0, 1, 65, 1601,
                                  std::numeric_limits<int32_t>::max()};
const double FLOAT_VALUES[] = {std::numeric_limits<double>::quiet_NaN(),
                               HUGE_VAL,
                               -HUGE_VAL,
                               1e300,
                               -1e300,
                               1e30,
                               -1e30,
                               -1,
                               0,
                               1e-40};

// Builds once and checks the output's promise.
void ExpectTreeOrReason(host::BaseObject* generator, const std::string& what) {
  host::BaseObject* output = host::EvaluateOutput(generator);
  if (!output) {
    EXPECT_NE(generator->Status().failure, host::OutputStatus::Failure::None) << what;
    EXPECT_FALSE(generator->Status().reason.empty()) << what << ": no output and no reason";
    return;
  }
  const host::PolygonObject* mesh = MeshOf(output);
  if (!mesh) return;
  for (int32_t i = 0; i < mesh->PolygonCount(); ++i) {
    const host::Polygon& p = mesh->Polygons()[i];
    for (int32_t corner : {p.a, p.b, p.c, p.d}) {
      ASSERT_TRUE(corner >= 0 && corner < mesh->PointCount()) << what << ": polygon " << i;
    }
  }
}

TEST_F(ExtremeValues, EveryParameterTakesAnyNumber) {
  Owned generator = NewGenerator();
  host::SendMessage(generator.get(), host::MSG_MENU_PREPARE, nullptr);
  AddChild(generator.get());
  AddChild(generator.get());
  host::BaseObject* g = generator.get();
  for (int32_t id : INT_IDS) {
    for (int32_t value : INT_VALUES) {
      WriteInitialValues(g->Data());
      g->Data().SetBool(ROOT_ENABLE, true);
      g->Data().SetInt32(id, value);
      ExpectTreeOrReason(g, std::to_string(id) + " = " + std::to_string(value));
    }
  }
  for (int32_t id : FLOAT_IDS) {
    for (double value : FLOAT_VALUES) {
      WriteInitialValues(g->Data());
      g->Data().SetBool(ROOT_ENABLE, true);
      g->Data().SetFloat(id, value);
      ExpectTreeOrReason(g, std::to_string(id) + " = " + std::to_string(value));
    }
  }
}

// Types a script may get wrong: a float where an int32 is read, and the other way round.
TEST_F(ExtremeValues, WrongTypesReadAsNumbersOrDefaults) {
  Owned generator = NewGenerator();
  host::BaseObject* g = generator.get();
  for (int32_t id : INT_IDS) {
    for (double value : FLOAT_VALUES) {
      WriteInitialValues(g->Data());
      g->Data().SetFloat(id, value);
      ExpectTreeOrReason(g, std::to_string(id) + " as float " + std::to_string(value));
    }
    WriteInitialValues(g->Data());
    g->Data().SetString(id, "12");
    ExpectTreeOrReason(g, std::to_string(id) + " as string");
  }
}

}  // namespace
}  // namespace sylvek::test
