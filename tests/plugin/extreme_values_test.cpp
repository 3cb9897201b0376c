// Any number in any parameter, as a script may write it, gives a tree or a refusal with a
// reason: never an index outside the mesh (and, under the sanitizers, no undefined behaviour).
#include <cmath>
#include <limits>
#include <vector>

#include "tests/plugin/plugin_fixture.h"

namespace sylvek::test {
namespace {

class ExtremeValues : public PluginTest {};

// Every writable id of the generator of one container type, as the attribute view writes it.
std::vector<int32_t> WritableIds(host::ValueType type) {
  std::vector<int32_t> ids;
  for (const Parameter& row : PARAMETERS) {
    if (!row.readOnly && row.type == type) ids.push_back(row.id);
  }
  return ids;
}
const std::vector<int32_t> INT_IDS = WritableIds(host::ValueType::Int32);
const std::vector<int32_t> FLOAT_IDS = WritableIds(host::ValueType::Float);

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
