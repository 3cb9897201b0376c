// The generator object through the host's path: output hierarchy, cache check, enabling and
// dimension queries, persistence, messages and the failure paths.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <functional>
#include <string>

#include "host/ids.h"
#include "host/stream.h"
#include "host/tags.h"
#include "plugin_fixture.h"

namespace sylvek::test {
namespace {

using host::Vector;

// What a new generator with untouched parameters grows. A change to an initial value that alters
// the growth moves these numbers, and the allocation failure test below spells out 4544 and 3904
// in its expected reason, so the two places have to change together.
constexpr int32_t INITIAL_POINTS = 4544;
constexpr int32_t INITIAL_QUADRANGLES = 3904;
constexpr int32_t INITIAL_LEAVES = 64;
// The empty box is inside out, with its minimum above its maximum. Failed and refused builds leave
// it in the bounds parameters, and so does a build that grows no points, so a reader of the bounds
// has to expect min greater than max.
const Vector EMPTY_MIN{1e6, 1e6, 1e6};
const Vector EMPTY_MAX{-1e6, -1e6, -1e6};

int CountNamed(const host::BaseObject* parent, const std::string& name) {
  const auto children = ChildrenOf(parent);
  return static_cast<int>(
      std::count_if(children.begin(), children.end(), [&](auto* c) { return c->Name() == name; }));
}

using GeneratorTest = PluginTest;

TEST_F(GeneratorTest, InitialValuesGiveANullObjectHoldingTheNamedMesh) {
  Owned gen = NewGenerator();
  ASSERT_NE(gen, nullptr);
  host::BaseObject* out = host::EvaluateOutput(gen.get());
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(out->Type(), host::OBJECT_NULL);
  // Without a child to instance there are no leaves in the output, so the mesh is the single
  // child.
  ASSERT_EQ(ChildrenOf(out).size(), 1u);
  const host::PolygonObject* mesh = MeshOf(out);
  ASSERT_NE(mesh, nullptr);
  EXPECT_EQ(mesh->Name(), "Sylvek");
  EXPECT_EQ(mesh->PointCount(), INITIAL_POINTS);
  ASSERT_EQ(mesh->PolygonCount(), INITIAL_QUADRANGLES);
  for (int32_t i = 0; i < mesh->PolygonCount(); ++i) {
    const host::Polygon& q = mesh->Polygons()[i];
    // A polygon whose last two indices are equal is a triangle, so unequal c and d on every
    // polygon show that the growth makes quadrangles throughout.
    ASSERT_NE(q.c, q.d) << "polygon " << i << " is a triangle";
  }
  const auto* uvw = static_cast<const host::UVWTag*>(mesh->FindTag(host::TAG_UVW));
  ASSERT_NE(uvw, nullptr);
  EXPECT_EQ(uvw->Count(), INITIAL_QUADRANGLES);
  // The build sends the finished mesh one update message; a count of 0 would mean that the points
  // were written without telling the host.
  EXPECT_EQ(mesh->UpdateMessages(), 1);
  EXPECT_EQ(Builds(gen.get()), 1);
  EXPECT_EQ(gen->Status().failure, host::OutputStatus::Failure::None);
  EXPECT_EQ(gen->Status().reason, "");
  const std::string banner = gen->Data().GetString(INFO_VERSION);
  EXPECT_EQ(banner, VERSION_BANNER);
  EXPECT_NE(banner.find("1.00"), std::string::npos);
}

TEST_F(GeneratorTest, BoundsParametersAreTheMeshPointsMinAndMax) {
  Owned gen = NewGenerator();
  const host::PolygonObject* mesh = MeshOf(host::EvaluateOutput(gen.get()));
  ASSERT_NE(mesh, nullptr);
  ASSERT_GT(mesh->PointCount(), 0);
  // The fold starts from the first point and not from the empty box, so the expected value does
  // not depend on the constants the build uses. The assertion above makes index 0 valid.
  Vector lo = mesh->Points()[0], hi = lo;
  for (int32_t i = 1; i < mesh->PointCount(); ++i) {
    const Vector& p = mesh->Points()[i];
    lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
    hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
  }
  EXPECT_EQ(gen->Data().GetVector(BOUNDS_MIN), lo);
  EXPECT_EQ(gen->Data().GetVector(BOUNDS_MAX), hi);
  EXPECT_GT(hi.y, lo.y);  // a real box, not the empty one

  Vector centre, half;
  PluginOf(gen.get())->Dimension(gen.get(), &centre, &half);
  // The comparison has no tolerance, so the expected values use a fixed order of operations: the
  // centre is the midpoint, and the half size is the maximum minus that centre. Writing it as (hi
  // - lo) * 0.5 could differ in the last bit.
  EXPECT_EQ(centre, (Vector{(lo.x + hi.x) * 0.5, (lo.y + hi.y) * 0.5, (lo.z + hi.z) * 0.5}));
  EXPECT_EQ(half, (Vector{hi.x - centre.x, hi.y - centre.y, hi.z - centre.z}));
}

TEST_F(GeneratorTest, OneLeafChildAddsInstancesOfItAfterTheMesh) {
  Owned gen = NewGenerator();
  host::BaseObject* leaf = AddChild(gen.get());
  host::BaseObject* out = host::EvaluateOutput(gen.get());
  ASSERT_NE(out, nullptr);
  const auto children = ChildrenOf(out);
  // One mesh and 64 instances make 65 children. The mesh comes first, which is why the loop below
  // starts at index 1.
  ASSERT_EQ(children.size(), 1u + INITIAL_LEAVES);
  EXPECT_EQ(children[0], MeshOf(out));
  for (size_t i = 1; i < children.size(); ++i) {
    EXPECT_EQ(children[i]->Type(), host::OBJECT_INSTANCE);
    EXPECT_EQ(children[i]->Name(), "Instance1");
    EXPECT_EQ(children[i]->ReferenceObject(), leaf);
  }
  // The source is told of its change once per build, not once for each of the 64 instances that
  // refer to it.
  EXPECT_EQ(leaf->UpdateMessages(), 1);
  EXPECT_EQ(TheModuleState().last.hadLeafSource, (std::array<bool, 2>{true, false}));
}

TEST_F(GeneratorTest, SlotZeroInstancesPrecedeSlotOnesWhateverTheCreationOrder) {
  Owned gen = NewGenerator();
  // With 99 one leaf goes to slot 1 and the other 63 to slot 0. That leaf is created first, so
  // output in creation order would put Instance2 right after the mesh, while output by slot puts
  // it last.
  gen->Data().SetInt32(LEAF_RATIO, 99);  // the first leaf placed goes to slot 1
  host::BaseObject* first = AddChild(gen.get());
  host::BaseObject* second = AddChild(gen.get());
  host::BaseObject* out = host::EvaluateOutput(gen.get());
  ASSERT_NE(out, nullptr);
  const auto children = ChildrenOf(out);
  ASSERT_EQ(children.size(), 1u + INITIAL_LEAVES);
  EXPECT_EQ(CountNamed(out, "Instance1"), INITIAL_LEAVES - 1);
  // The 65 children are the mesh at 0, Instance1 at 1 to 63 and Instance2 at 64.
  EXPECT_EQ(children.back()->Name(), "Instance2");
  EXPECT_EQ(children.back()->ReferenceObject(), second);
  EXPECT_EQ(children[1]->ReferenceObject(), first);
  EXPECT_EQ(first->UpdateMessages(), 1);
  EXPECT_EQ(second->UpdateMessages(), 1);
}

TEST_F(GeneratorTest, OutputFlagsChooseWhatGoesUnderTheNullObjectAndFreeTheRest) {
  struct Case {
    bool mesh, leaves;
  };
  for (const Case k :
       {Case{true, true}, Case{false, true}, Case{true, false}, Case{false, false}}) {
    SCOPED_TRACE(testing::Message() << "mesh " << k.mesh << " leaves " << k.leaves);
    // The module state outlives each generator, so it is reset here to keep one case from passing
    // on what the case before it left behind.
    TheModuleState().last = LastBuild{};
    Owned gen = NewGenerator();
    gen->Data().SetBool(OUTPUT_MESH, k.mesh);
    gen->Data().SetBool(OUTPUT_LEAVES, k.leaves);
    AddChild(gen.get());
    host::BaseObject* out = host::EvaluateOutput(gen.get());
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->Type(), host::OBJECT_NULL);
    // The four cases give 65, 64, 1 and 0 children. With both outputs off the null object is still
    // returned, empty, so switching everything off is not a failure.
    EXPECT_EQ(ChildrenOf(out).size(), (k.mesh ? 1u : 0u) + (k.leaves ? INITIAL_LEAVES : 0u));
    EXPECT_EQ(MeshOf(out) != nullptr, k.mesh);
    EXPECT_EQ(CountNamed(out, "Instance1"), k.leaves ? INITIAL_LEAVES : 0);
    // What the output leaves out is freed, not kept: the sanitizer's leak check sees it.
    EXPECT_EQ(TheModuleState().last.input.leafSources, (std::array<host::BaseObject*, 2>{}));
  }
}

TEST_F(GeneratorTest, MenuMessageGivesTheGeneratorAPhongAngleOfOnePointFive) {
  Owned gen = NewGenerator();
  CQuorvelPlugin* plugin = PluginOf(gen.get());
  // An unrelated message is also answered with true but must add no tag. This shows that the tag
  // found below comes from the menu message and not from creating the object.
  EXPECT_TRUE(plugin->Message(gen.get(), host::MSG_UPDATE, nullptr));
  EXPECT_EQ(gen->FindTag(host::TAG_PHONG), nullptr);
  EXPECT_TRUE(plugin->Message(gen.get(), host::MSG_MENU_PREPARE, nullptr));
  const host::BaseTag* phong = gen->FindTag(host::TAG_PHONG);
  ASSERT_NE(phong, nullptr);
  EXPECT_TRUE(phong->Data().GetBool(host::PHONG_ANGLE_LIMIT));
  // 1.5 has an exact float and double form, so the comparison holds whichever width the angle
  // passed through.
  EXPECT_EQ(phong->Data().GetFloat(host::PHONG_ANGLE), 1.5);
}

TEST_F(GeneratorTest, MeshTakesTheGeneratorsPhongAngleAsAFloat) {
  struct Case {
    const char* name;
    std::function<void(host::BaseObject*)> prepare;
    bool tagged;
    double angle;
  };
  // The angle reaches the mesh through a float. 0.7 has no exact binary form and arrives as about
  // 0.69999999, so the expected value takes the same cast; comparing with the double 0.7 would
  // fail. A generator without the tag gives a mesh without one.
  const Case cases[] = {
      {"menu message", [](auto* g) { PluginOf(g)->Message(g, host::MSG_MENU_PREPARE, nullptr); },
       true, 1.5},
      {"own angle", [](auto* g) { host::SetPhong(g, true, false, 0.7); }, true,
       static_cast<float>(0.7)},
      {"no phong tag", [](auto*) {}, false, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Owned gen = NewGenerator();
    k.prepare(gen.get());
    const host::PolygonObject* mesh = MeshOf(host::EvaluateOutput(gen.get()));
    ASSERT_NE(mesh, nullptr);
    const host::BaseTag* phong = mesh->FindTag(host::TAG_PHONG);
    ASSERT_EQ(phong != nullptr, k.tagged);
    if (!phong) continue;
    EXPECT_TRUE(phong->Data().GetBool(host::PHONG_ANGLE_LIMIT));
    EXPECT_EQ(phong->Data().GetFloat(host::PHONG_ANGLE), k.angle);
  }
}

TEST_F(GeneratorTest, DimensionIsZeroBeforeAnyBuildAndTheEmptyBoxAfterAnEmptyOne) {
  Owned gen = NewGenerator();
  CQuorvelPlugin* plugin = PluginOf(gen.get());
  // The nines are there so that the zeros below prove that Dimension wrote both results, even with
  // no build behind it.
  Vector centre{9, 9, 9}, half{9, 9, 9};
  plugin->Dimension(gen.get(), &centre, &half);
  EXPECT_EQ(centre, Vector{});
  EXPECT_EQ(half, Vector{});

  // Zero levels are a valid setting: the build succeeds with a mesh of no points, unlike -1, which
  // is refused.
  gen->Data().SetInt32(BRANCH_LEVELS, 0);
  host::BaseObject* out = host::EvaluateOutput(gen.get());
  ASSERT_NE(MeshOf(out), nullptr);
  EXPECT_EQ(MeshOf(out)->PointCount(), 0);
  EXPECT_EQ(gen->Data().GetVector(BOUNDS_MIN), EMPTY_MIN);
  EXPECT_EQ(gen->Data().GetVector(BOUNDS_MAX), EMPTY_MAX);
  plugin->Dimension(gen.get(), &centre, &half);
  // For the empty box the centre is (1e6 + -1e6) * 0.5 = 0 and the half size is -1e6 - 0 = -1e6,
  // which happens to equal EMPTY_MAX. A caller can therefore receive a negative half size.
  EXPECT_EQ(centre, Vector{});
  EXPECT_EQ(half, EMPTY_MAX);
}

TEST_F(GeneratorTest, WriteThenReadCarriesTheStoredString) {
  Owned from = NewGenerator(), to = NewGenerator();
  // The last character takes two bytes in UTF-8, so a length counted in characters instead of
  // bytes would cut the string short.
  PluginOf(from.get())->SetStoredString("grove \xC3\xA9");
  host::FileStream stream;
  EXPECT_TRUE(PluginOf(from.get())->Write(from.get(), &stream));
  host::FileStream back(stream.Bytes());
  EXPECT_TRUE(PluginOf(to.get())->Read(to.get(), &back, 0));
  EXPECT_EQ(PluginOf(to.get())->StoredString(), "grove \xC3\xA9");
  // Read has to consume exactly what Write produced; leftover bytes would shift whatever is read
  // after it from the same stream.
  EXPECT_TRUE(back.AtEnd());
}

TEST_F(GeneratorTest, ReadWithANegativeLevelReadsNothingAndAFailedReadStillAnswersTrue) {
  host::FileStream written;
  written.WriteString("other");
  Owned gen = NewGenerator();
  CQuorvelPlugin* plugin = PluginOf(gen.get());
  plugin->SetStoredString("kept");
  host::FileStream stream(written.Bytes());
  // A negative level is answered with true before anything is read: the stored string stays and
  // the stream position is still 0.
  EXPECT_TRUE(plugin->Read(gen.get(), &stream, -1));
  EXPECT_EQ(plugin->StoredString(), "kept");
  EXPECT_EQ(stream.Position(), 0u);

  host::FileStream empty;
  // There is nothing to read here, yet the answer is true. A caller cannot learn from the return
  // value that the string was not loaded, and what the stored string holds afterwards is left open
  // by this test.
  EXPECT_TRUE(plugin->Read(gen.get(), &empty, 3));
}

TEST_F(GeneratorTest, AFailedMeshOrTagAllocationGivesNoOutputButWritesBannerAndEmptyBounds) {
  for (host::Allocation kind : {host::Allocation::PolygonObject, host::Allocation::Tag}) {
    SCOPED_TRACE(static_cast<int>(kind));
    Owned gen = NewGenerator();
    AddChild(gen.get());
    // The failure is armed after the generator and its child exist, so that it falls on the build
    // and not on the setup. Losing the polygon object and losing a tag must look the same from
    // outside, down to the reason.
    host::InjectAllocationFailure(kind);
    EXPECT_EQ(host::EvaluateOutput(gen.get()), nullptr);
    EXPECT_EQ(gen->Cache(), nullptr);
    // The banner and the empty bounds are written even though the build fails, so the bounds of an
    // earlier success cannot be mistaken for current ones.
    EXPECT_EQ(gen->Data().GetString(INFO_VERSION), VERSION_BANNER);
    EXPECT_EQ(gen->Data().GetVector(BOUNDS_MIN), EMPTY_MIN);
    EXPECT_EQ(gen->Data().GetVector(BOUNDS_MAX), EMPTY_MAX);
    // Internal marks a host that could not deliver; settings that the build turns down give
    // Refused instead.
    EXPECT_EQ(gen->Status().failure, host::OutputStatus::Failure::Internal);
    EXPECT_EQ(gen->Status().reason,
              "the host could not allocate a mesh of 4544 points and 3904 polygons");
    // The slots follow the children whatever became of the build.
    EXPECT_EQ(TheModuleState().last.hadLeafSource, (std::array<bool, 2>{true, false}));
  }
}

TEST_F(GeneratorTest, AFailedNullObjectGivesNoOutputAndKeepsNothingThenTheNextBuildWorks) {
  Owned gen = NewGenerator();
  AddChild(gen.get());
  host::InjectAllocationFailure(host::Allocation::Object);
  EXPECT_EQ(host::EvaluateOutput(gen.get()), nullptr);
  EXPECT_EQ(gen->Status().failure, host::OutputStatus::Failure::Internal);
  EXPECT_EQ(gen->Status().reason, "the host could not allocate the output's null object");

  // The injected failure is used up by the first evaluation, and that evaluation left no cache, so
  // this call builds from the start with no parameter changed.
  host::BaseObject* out = host::EvaluateOutput(gen.get());
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(ChildrenOf(out).size(), 1u + INITIAL_LEAVES);
}

TEST_F(GeneratorTest, NoHostMemoryMeansNoObjectData) {
  host::InjectAllocationFailure(host::Allocation::Memory);
  EXPECT_EQ(CQuorvelPlugin::Allocate(), nullptr);
  // Each injection covers one allocation, and the direct call above used up the first, so it is
  // armed again for the path through the host.
  host::InjectAllocationFailure(host::Allocation::Memory);
  EXPECT_EQ(host::CreateObjectWithData(PLUGIN_ID, &CQuorvelPlugin::Allocate), nullptr);

  host::ObjectData* data = CQuorvelPlugin::Allocate();
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(static_cast<CQuorvelPlugin*>(data)->StoredString(), "");
  // This data was never attached to an object, so no object frees it and the test has to destroy
  // it.
  host::DestroyObjectData(data);
}

TEST_F(GeneratorTest, SettingsBeyondTheCapacitiesAreRefusedWithTheReason) {
  struct Case {
    int32_t id, value, initial;
    const char* reason;
  };
  // The container accepts values outside the range the host shows, so the build checks them
  // itself. One case passes an upper limit and the other a lower one; the reason names the
  // parameter, its value and the limit it broke.
  const Case cases[] = {
      {BRANCH_SIDES, 80, 16, "BRANCH_SIDES is 80; at most 64"},
      {BRANCH_LEVELS, -1, 4, "BRANCH_LEVELS is -1; at least 0"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.reason);
    Owned gen = NewGenerator();
    AddChild(gen.get());
    gen->Data().SetInt32(k.id, k.value);
    EXPECT_EQ(host::EvaluateOutput(gen.get()), nullptr);
    EXPECT_EQ(gen->Status().failure, host::OutputStatus::Failure::Refused);
    EXPECT_EQ(gen->Status().reason, k.reason);
    EXPECT_EQ(gen->Data().GetVector(BOUNDS_MIN), EMPTY_MIN);
    EXPECT_EQ(gen->Data().GetVector(BOUNDS_MAX), EMPTY_MAX);
    EXPECT_EQ(TheModuleState().last.hadLeafSource, (std::array<bool, 2>{true, false}));

    // Restoring the initial value is enough to recover: the same generator builds again, and its
    // status drops the old failure and reason.
    gen->Data().SetInt32(k.id, k.initial);
    EXPECT_NE(host::EvaluateOutput(gen.get()), nullptr);
    EXPECT_EQ(gen->Status().failure, host::OutputStatus::Failure::None);
    EXPECT_EQ(gen->Status().reason, "");
  }
}

TEST_F(GeneratorTest, MissingLevelsTakeThoseOfThePreviousBuildOfAnyGenerator) {
  Owned lacking = NewGenerator();
  lacking->Data().Remove(BRANCH_LEVELS);
  // No build has run yet, so the missing levels come from the module-load records, which hold 4.
  // That equals the initial value, hence the usual point count.
  EXPECT_EQ(MeshOf(host::EvaluateOutput(lacking.get()))->PointCount(), INITIAL_POINTS);
  EXPECT_EQ(TheModuleState().last.input.branch.levels, 4);

  Owned three = NewGenerator();
  three->Data().SetInt32(BRANCH_LEVELS, 3);
  const int32_t threeLevelPoints = MeshOf(host::EvaluateOutput(three.get()))->PointCount();
  // If three and four levels gave the same point count, the comparison further down would prove
  // nothing.
  ASSERT_NE(threeLevelPoints, INITIAL_POINTS);
  // The container of this generator has not changed since its build, so without the dirty mark the
  // cached mesh of four levels would come back and the fallback to 3 would not be reached.
  lacking->SetDirty(host::DIRTY_DATA);
  EXPECT_EQ(MeshOf(host::EvaluateOutput(lacking.get()))->PointCount(), threeLevelPoints);
  EXPECT_EQ(TheModuleState().last.input.branch.levels, 3);
}

TEST_F(GeneratorTest, TheBuildWritesTheClampedLeafSegmentsBack) {
  struct Case {
    int32_t levels, leafSegments, expected;
  };
  // The bound is levels times segments minus one. With 4 segments per level, 4 levels give 4 * 4 -
  // 1 = 15, so 20 becomes 15 and 3 stays. No levels give 0 * 4 - 1 = -1, so even 0 is lowered.
  for (const Case k : {Case{4, 20, 15}, Case{0, 0, -1}, Case{4, 3, 3}}) {
    SCOPED_TRACE(testing::Message() << k.levels << " levels, leaf segments " << k.leafSegments);
    Owned gen = NewGenerator();
    gen->Data().SetInt32(BRANCH_LEVELS, k.levels);
    gen->Data().SetInt32(LEAF_SEGMENTS, k.leafSegments);
    ASSERT_NE(host::EvaluateOutput(gen.get()), nullptr);
    // The clamped value has to appear both in the container, where the user sees it, and in the
    // records that the enabling query reads.
    EXPECT_EQ(gen->Data().GetInt32(LEAF_SEGMENTS), k.expected);
    EXPECT_EQ(TheModuleState().last.input.branch.leafSegments, k.expected);
  }
}

TEST_F(GeneratorTest, EnablingBeforeAnyBuildAndWithoutAnObject) {
  Owned gen = NewGenerator();
  CQuorvelPlugin* plugin = PluginOf(gen.get());
  // Before a build the answers come from the module-load records, where both depth limits are on
  // and the leaf segments are 0. The null object check comes before any rule, so even 1000, which
  // no setting disables, is answered with false.
  for (int32_t id : {1001, 1022, 4014, 4015, 1000, 1025}) {
    EXPECT_TRUE(plugin->IsEnabled(gen.get(), host::DescId(id))) << id;
    EXPECT_FALSE(plugin->IsEnabled(nullptr, host::DescId(id))) << id;
  }
  for (int32_t id : {1023, 1026, 1027}) {
    EXPECT_FALSE(plugin->IsEnabled(gen.get(), host::DescId(id))) << id;
  }
}

TEST_F(GeneratorTest, EnablingFollowsTheMostRecentBuildOfAnyGenerator) {
  struct Case {
    bool branchLimit, rootLimit;
    int32_t levels, leafSegments;
    bool depthOn, rootDepthOn, leafAnglesOn;
  };
  const Case cases[] = {
      {false, true, 4, 3, false, true, true},
      {true, false, 4, 0, true, false, false},
      {true, true, 0, 0, true, true, true},  // clamped to -1, which is not 0
  };
  // The enabling answers come from the module's records and not from the container of the object
  // asked about, so each build of another generator in the loop changes what this one answers.
  Owned asked = NewGenerator();  // never built: its own container does not count
  CQuorvelPlugin* plugin = PluginOf(asked.get());
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message()
                 << k.branchLimit << k.rootLimit << " " << k.levels << " " << k.leafSegments);
    Owned built = NewGenerator();
    built->Data().SetBool(BRANCH_LIMIT_DEPTH, k.branchLimit);
    built->Data().SetBool(ROOT_LIMIT_DEPTH, k.rootLimit);
    built->Data().SetInt32(BRANCH_LEVELS, k.levels);
    built->Data().SetInt32(LEAF_SEGMENTS, k.leafSegments);
    ASSERT_NE(host::EvaluateOutput(built.get()), nullptr);
    for (int32_t id : {1001, 1022})
      EXPECT_EQ(plugin->IsEnabled(asked.get(), host::DescId(id)), k.depthOn) << id;
    for (int32_t id : {4014, 4015})
      EXPECT_EQ(plugin->IsEnabled(asked.get(), host::DescId(id)), k.rootDepthOn) << id;
    for (int32_t id : {1023, 1026, 1027})
      EXPECT_EQ(plugin->IsEnabled(asked.get(), host::DescId(id)), k.leafAnglesOn) << id;
    EXPECT_TRUE(plugin->IsEnabled(asked.get(), host::DescId(1024)));
  }
}

TEST_F(GeneratorTest, EnablingUsesTheFirstLevelOfTheIdentifier) {
  Owned gen = NewGenerator();
  host::DescId nested(1023);
  // The same two numbers are used both ways round. 1023 is disabled before any build and 1000 is
  // enabled, so the answers would swap if the second level decided.
  nested.levels[1] = 1000;
  EXPECT_FALSE(PluginOf(gen.get())->IsEnabled(gen.get(), nested));
  host::DescId other(1000);
  other.levels[1] = 1023;
  EXPECT_TRUE(PluginOf(gen.get())->IsEnabled(gen.get(), other));
}

// What a change between two evaluations does to the cache check.
struct CacheCase {
  const char* name;
  // How many children the generator has before its first evaluation.
  int children;
  std::function<void(host::BaseObject*)> change;
  // Passes the rebuild option to the second evaluation, which must build even when nothing has
  // changed.
  bool hostAsks;
  bool rebuilds;
};

host::BaseObject* NthChild(host::BaseObject* parent, int n) {
  return ChildrenOf(parent).at(n);
}
void RemoveChild(host::BaseObject* parent, int n) {
  host::BaseObject* child = NthChild(parent, n);
  // Unlinking comes first. Afterwards the parent no longer owns the child, so the test has to free
  // it.
  child->Remove();
  host::FreeObject(child);
}

// Just the first two children fill the leaf slots, so adding, removing or dirtying a third changes
// nothing. Removing the first of two moves the other into slot 0 and empties slot 1, which counts
// as a change. Moving a child rebuilds; moving the generator itself does not.
const CacheCase kCacheCases[] = {
    {"nothing, no children", 0, [](auto*) {}, false, false},
    {"nothing, three children", 3, [](auto*) {}, false, false},
    {"first child added", 0, [](auto* g) { AddChild(g); }, false, true},
    {"second child added", 1, [](auto* g) { AddChild(g); }, false, true},
    {"third child added", 2, [](auto* g) { AddChild(g); }, false, false},
    {"only child removed", 1, [](auto* g) { RemoveChild(g, 0); }, false, true},
    {"first of two removed", 2, [](auto* g) { RemoveChild(g, 0); }, false, true},
    {"second of two removed", 2, [](auto* g) { RemoveChild(g, 1); }, false, true},
    {"third of three removed", 3, [](auto* g) { RemoveChild(g, 2); }, false, false},
    {"first child moved", 2, [](auto* g) { NthChild(g, 0)->SetDirty(host::DIRTY_MATRIX); }, false,
     true},
    {"second child's data", 2, [](auto* g) { NthChild(g, 1)->Data().SetInt32(1, 1); }, false, true},
    {"third child dirty", 3, [](auto* g) { NthChild(g, 2)->SetDirty(host::DIRTY_ALL); }, false,
     false},
    {"generator's data", 0, [](auto* g) { g->Data().SetFloat(BRANCH_RADIUS, 11); }, false, true},
    {"generator moved", 0, [](auto* g) { g->SetDirty(host::DIRTY_MATRIX); }, false, false},
    {"host asks", 0, [](auto*) {}, true, true},
};

TEST_F(GeneratorTest, CacheCheckRebuildsExactlyOnTheChangesThatMatter) {
  for (const CacheCase& k : kCacheCases) {
    SCOPED_TRACE(k.name);
    TheModuleState().last = LastBuild{};
    Owned gen = NewGenerator();
    for (int i = 0; i < k.children; ++i) AddChild(gen.get());
    host::BaseObject* first = host::EvaluateOutput(gen.get());
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(host::EvaluateOutput(gen.get()), first);  // unchanged: the same cached hierarchy
    ASSERT_EQ(Builds(gen.get()), 1);

    k.change(gen.get());
    host::BaseObject* second = host::EvaluateOutput(gen.get(), {.rebuild = k.hostAsks});
    ASSERT_NE(second, nullptr);
    // The build count decides, because a new hierarchy may land at the address of the freed one.
    // Equal pointers are therefore checked just for the cases that keep the cache.
    EXPECT_EQ(Builds(gen.get()), k.rebuilds ? 2 : 1);
    if (!k.rebuilds) {
      EXPECT_EQ(second, first);
    }
  }
}

TEST_F(GeneratorTest, WithoutChildrenTheSlotsStayEmptyAndNoLeafIsMade) {
  Owned gen = NewGenerator();
  host::BaseObject* out = host::EvaluateOutput(gen.get());
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(ChildrenOf(out).size(), 1u);
  // The records note which slots were filled, and the next cache check compares its own children
  // with these two flags.
  EXPECT_EQ(TheModuleState().last.hadLeafSource, (std::array<bool, 2>{false, false}));
}

TEST_F(GeneratorTest, GeneratorsWithDifferentChildCountsRebuildEachOther) {
  Owned none = NewGenerator(), one = NewGenerator();
  AddChild(one.get());
  // The slots belong to the module, not to a generator. Each build leaves them filled or empty for
  // the other, whose check then finds a difference, so both rebuild in each of the three rounds
  // although neither has changed.
  for (int round = 1; round <= 3; ++round) {
    host::EvaluateOutput(none.get());
    host::EvaluateOutput(one.get());
    EXPECT_EQ(Builds(none.get()), round);
    EXPECT_EQ(Builds(one.get()), round);
  }
  host::EvaluateOutput(one.get());  // built last: its own children are in the slots
  EXPECT_EQ(Builds(one.get()), 3);
}

TEST_F(GeneratorTest, ChildrenAreComparedByPresenceNotIdentity) {
  Owned a = NewGenerator(), b = NewGenerator();
  AddChild(a.get());
  AddChild(b.get());
  host::EvaluateOutput(a.get());
  host::EvaluateOutput(b.get());
  // The slots were last filled from b, with a different child object. Both generators fill slot 0
  // and leave slot 1 empty, so a finds no difference and keeps its cache.
  host::EvaluateOutput(a.get());
  EXPECT_EQ(Builds(a.get()), 1);
  EXPECT_EQ(Builds(b.get()), 1);
}

// The module keeps no pointer into an output, nor to the objects a build borrowed: with the
// output, the generator and its leaf sources freed, the enabling query, the cache check of
// another generator and its next build touch none of them (the sanitizer would see it).
TEST_F(GeneratorTest, TheModuleKeepsNoPointerIntoAFreedOutput) {
  // Two children here match the two of the generator built below, so that the later cache check
  // finds the same slots filled and has no reason to rebuild.
  Owned other = NewGenerator();
  AddChild(other.get());
  AddChild(other.get());
  ASSERT_NE(host::EvaluateOutput(other.get()), nullptr);

  Owned gen = NewGenerator();
  gen->Data().SetInt32(LEAF_RATIO, 50);
  gen->Data().SetInt32(LEAF_SEGMENTS, 2);
  AddChild(gen.get());
  AddChild(gen.get());
  // The flag lives on the stack of this test, so a pointer to it kept in the records would dangle
  // after the test returns.
  std::atomic<bool> cancel{false};
  ASSERT_NE(host::EvaluateOutput(gen.get(), {.cancel = &cancel}), nullptr);
  // This is a reference into the module state, so the checks on it have to come before the next
  // build overwrites the records.
  const LastBuild& last = TheModuleState().last;
  EXPECT_EQ(last.input.leafSources, (std::array<host::BaseObject*, 2>{}));
  EXPECT_EQ(last.input.limits.cancel, nullptr);
  EXPECT_EQ(last.hadLeafSource, (std::array<bool, 2>{true, true}));
  gen.reset();  // with its cached output and its children

  // The answer rests on the records of the build whose generator has just been freed, so they must
  // hold plain values.
  EXPECT_TRUE(PluginOf(other.get())->IsEnabled(other.get(), host::DescId(LEAF_ROLL)));
  host::BaseObject* cached = other->Cache();
  EXPECT_EQ(host::EvaluateOutput(other.get()), cached);  // two children, as in the last build
  EXPECT_EQ(Builds(other.get()), 1);
  // The rebuild is forced because the check above has just kept the cache; it makes the module
  // fill its slots anew after the old sources are gone.
  ASSERT_NE(host::EvaluateOutput(other.get(), {.rebuild = true}), nullptr);
  EXPECT_EQ(Builds(other.get()), 2);
}

}  // namespace
}  // namespace sylvek::test
