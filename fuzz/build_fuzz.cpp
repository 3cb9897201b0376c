// Fuzzes the container → build path: values of any type (NaN, infinities, huge and negative
// numbers included) under the generator's ids and a few others, loaded as the generator loads
// them, then built within small limits. A build gives a consistent mesh or a reason, and the
// same bytes when repeated, also on two threads.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "fuzz/check.h"
#include "host/operations.h"
#include "host/polygon.h"
#include "host/tags.h"
#include "source/growth/driver.h"
#include "source/plugin/parameters.h"

namespace {

using namespace sylvek;

// The generator's ids run without gaps from the first to the last of each group.
constexpr std::pair<int32_t, int32_t> kIdRuns[] = {{BRANCH_LEVELS, LEAF_COUNT},
                                                   {ROOT_LENGTH, ROOT_ENABLE},
                                                   {BRANCH_LENGTH_VARIATION, ROOT_SKIP},
                                                   {INFO_VERSION, INFO_VERSION},
                                                   {BOUNDS_MIN, BOUNDS_MAX}};

// Small enough that every input builds in milliseconds.
BuildLimits FuzzLimits(int threads) {
  BuildLimits limits;
  // CheckMesh reads the point, polygon and instance caps back from the input, so changing them
  // here moves its checks too.
  limits.maxPoints = 200'000;
  limits.maxPolygons = 200'000;
  limits.maxInstances = 20'000;
  limits.maxSegments = 20'000;
  limits.maxLeafTries = 20'000;
  limits.threads = threads;
  return limits;
}

// Selectors 0 to 6 return fixed edge values that random bytes would seldom form, 7 takes any bit
// pattern, 8 a finite double, and 9 an ordinary setting.
double PickDouble(FuzzedDataProvider& in) {
  using limits = std::numeric_limits<double>;
  switch (in.ConsumeIntegralInRange(0, 9)) {
    case 0:
      return limits::quiet_NaN();
    case 1:
      return limits::infinity();
    case 2:
      return -limits::infinity();
    case 3:
      return limits::max();
    case 4:
      return limits::lowest();
    case 5:
      return limits::denorm_min();
    case 6:
      return -0.0;
    case 7: {
      const auto bits = in.ConsumeIntegral<uint64_t>();
      double d;
      std::memcpy(&d, &bits, sizeof d);
      return d;
    }
    case 8:
      return in.ConsumeFloatingPoint<double>();
    default:
      // Steps of an eighth from -50 to 50: a drawn 12 gives 1.5.
      return in.ConsumeIntegralInRange(-400, 400) / 8.0;
  }
}

// About half the draws stay between -4 and 70, so small counts that really build turn up often
// among the arbitrary ones.
int32_t PickInt32(FuzzedDataProvider& in) {
  if (in.ConsumeBool()) return in.ConsumeIntegral<int32_t>();
  return in.ConsumeIntegralInRange(-4, 70);
}

// Mostly an id of the generator, now and then any.
int32_t PickId(FuzzedDataProvider& in) {
  if (in.ConsumeIntegralInRange(0, 15) == 0) return in.ConsumeIntegral<int32_t>();
  // The run is drawn before the id, so a run of a single id is chosen as often as a long one.
  const auto& [first, last] = kIdRuns[in.ConsumeIntegralInRange<size_t>(0, std::size(kIdRuns) - 1)];
  return in.ConsumeIntegralInRange(first, last);
}

// Ends when the input is used up; PickId takes at least one byte while any remain, so each pass
// makes progress. The type is drawn without regard to the id, so a setting may hold a type its
// loader does not expect.
void Fill(FuzzedDataProvider& in, host::ParameterContainer& c) {
  while (in.remaining_bytes() > 0) {
    const int32_t id = PickId(in);
    switch (in.ConsumeIntegralInRange(0, 6)) {
      case 0:
      case 1:
        c.SetInt32(id, PickInt32(in));
        break;
      case 2:
      case 3:
        c.SetFloat(id, PickDouble(in));
        break;
      case 4:
        c.SetBool(id, in.ConsumeBool());
        break;
      case 5:
        c.SetString(id, in.ConsumeRandomLengthString(8));
        break;
      default:
        // Removal can also take away an initial value, so loading meets missing settings.
        c.Remove(id);
        break;
    }
  }
}

// Lists the settings of an input, for reading a reproducer (FUZZ_PRINT_SETTINGS=1).
void PrintSettings(const host::ParameterContainer& c, int children, bool threads) {
  std::fprintf(stderr, "leaf sources %d, two-thread build %s\n", children, threads ? "on" : "off");
  for (const auto& [id, value] : c.Values()) {
    std::fprintf(stderr, "  %d %s = ", id, host::TypeName(host::TypeOf(value)));
    if (auto* i = std::get_if<int32_t>(&value)) std::fprintf(stderr, "%d\n", *i);
    // Seventeen significant digits are enough to restore the exact double.
    if (auto* d = std::get_if<double>(&value)) std::fprintf(stderr, "%.17g\n", *d);
    if (auto* b = std::get_if<bool>(&value)) std::fprintf(stderr, "%s\n", *b ? "true" : "false");
    if (auto* t = std::get_if<std::string>(&value)) std::fprintf(stderr, "\"%s\"\n", t->c_str());
    if (std::holds_alternative<host::Vector>(value)) std::fprintf(stderr, "(vector)\n");
  }
}

// A generator with `children` quadrangles as leaf sources.
host::BaseObject* Generator(int children) {
  // The caller owns the generator and frees it after the last build that uses its leaf sources.
  host::BaseObject* generator = host::AllocateObject(host::OBJECT_NULL);
  FUZZ_CHECK(generator, "no generator");
  for (int i = 0; i < children; ++i) {
    host::PolygonObject* leaf = host::AllocatePolygonObject(4, 1);
    FUZZ_CHECK(leaf, "no leaf source");
    leaf->Polygons()[0] = {0, 1, 2, 3};
    leaf->InsertUnder(generator);
  }
  return generator;
}

void Append(std::vector<uint8_t>& out, const void* data, size_t size) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  out.insert(out.end(), bytes, bytes + size);
}

// Compares the mesh with two independent records, the counts in the growth state and those in the
// tree, then with the limits of the input. Needs the state of the same build.
void CheckMesh(const BuildInput& in, const BuiltTree& t, const GrowthState& s) {
  const BuildLimits& limits = in.limits;
  const host::PolygonObject* mesh = t.mesh;
  FUZZ_CHECK(mesh, "built without a mesh");
  FUZZ_CHECK(mesh->PointCount() == s.branch.pointCount, "point count differs from the count");
  FUZZ_CHECK(mesh->PolygonCount() == s.branch.polygonCount, "polygon count differs");
  FUZZ_CHECK(mesh->PointCount() == t.pointCount && mesh->PolygonCount() == t.polygonCount,
             "the tree's counts differ from its mesh");
  FUZZ_CHECK(mesh->PointCount() <= limits.maxPoints, "more points than the limit");
  FUZZ_CHECK(mesh->PolygonCount() <= limits.maxPolygons, "more polygons than the limit");
  const int32_t points = mesh->PointCount();
  for (int32_t i = 0; i < mesh->PolygonCount(); ++i) {
    const host::Polygon& p = mesh->Polygons()[i];
    // All four corners must index a point: with 4 points, 0 to 3 pass and 4 fails.
    for (int32_t corner : {p.a, p.b, p.c, p.d}) {
      FUZZ_CHECK(corner >= 0 && corner < points, "a polygon index outside the points");
    }
  }
  // A missing tag gives null here and fails the check below instead of being dereferenced.
  const auto* uvw = dynamic_cast<const host::UVWTag*>(mesh->FindTag(host::TAG_UVW));
  FUZZ_CHECK(uvw && uvw->Count() == mesh->PolygonCount(), "UVW count differs from polygons");
  size_t instances = 0;
  for (size_t slot = 0; slot < t.instances.size(); ++slot) {
    for (const host::BaseObject* instance : t.instances[slot]) {
      // The slot ties each list to one leaf source, so an instance filed under the wrong slot
      // fails as well.
      FUZZ_CHECK(instance && instance->ReferenceObject() == in.leafSources[slot],
                 "a stray instance");
    }
    instances += t.instances[slot].size();
  }
  FUZZ_CHECK(static_cast<int64_t>(instances) <= limits.maxInstances, "instances over the limit");
}

// Every byte a build produced, for comparing builds.
std::vector<uint8_t> Snapshot(const BuiltTree& t, const GrowthState& s, const BuildOutcome& outcome,
                              const host::ParameterContainer& container) {
  std::vector<uint8_t> out;
  Append(out, &outcome.failure, sizeof outcome.failure);
  Append(out, outcome.reason.data(), outcome.reason.size());
  if (const host::PolygonObject* mesh = t.mesh) {
    Append(out, mesh->Points(), sizeof(host::Vector) * mesh->PointCount());
    Append(out, mesh->Polygons(), sizeof(host::Polygon) * mesh->PolygonCount());
    const auto* uvw = static_cast<const host::UVWTag*>(mesh->FindTag(host::TAG_UVW));
    for (int32_t i = 0; uvw && i < uvw->Count(); ++i) {
      Append(out, &uvw->Entry(i), sizeof(host::UVWStruct));
    }
  }
  // Instances are appended in list order, so two builds that place the same instances in a
  // different order count as different.
  for (const std::vector<host::BaseObject*>& list : t.instances) {
    for (const host::BaseObject* instance : list) {
      Append(out, &instance->Axes(), sizeof(host::Matrix));
      Append(out, &instance->Position(), sizeof(host::Vector));
      Append(out, &instance->Scale(), sizeof(host::Vector));
      Append(out, instance->Name().data(), instance->Name().size());
    }
  }
  Append(out, &t.bounds.min, sizeof(host::Vector));
  Append(out, &t.bounds.max, sizeof(host::Vector));
  Append(out, &s.segmentCalls, sizeof s.segmentCalls);
  Append(out, &s.leafChoice, sizeof s.leafChoice);
  Append(out, &s.leafCounter, sizeof s.leafCounter);
  // Read from the container, not the input, to catch a clamp that writes different values back; -1
  // stands in when the setting is absent.
  const int32_t leafSegments = container.GetInt32(LEAF_SEGMENTS, -1);
  Append(out, &leafSegments, sizeof leafSegments);
  return out;
}

void Release(BuiltTree& t) {
  host::FreeObject(t.mesh);
  t.mesh = nullptr;
  for (std::vector<host::BaseObject*>& list : t.instances) {
    for (host::BaseObject* instance : list) host::FreeObject(instance);
    list.clear();
  }
}

// Loads and builds the way the generator does, on a fresh state.
std::vector<uint8_t> Build(const host::ParameterContainer& settings, host::BaseObject* generator,
                           int threads, bool print) {
  // The clamp may change the container, so each build works on its own copy and repeated builds
  // start from equal settings.
  host::ParameterContainer container = settings;
  BuildInput input;
  LoadParameters(container, input);
  ClampLeafSegments(container, input.branch);
  // The product is taken in 64 bits so that huge settings cannot overflow: 3 levels of 4 segments
  // allow at most 11. The lower bound of INT32_MIN covers products more negative than a 32-bit
  // setting can hold.
  FUZZ_CHECK(int64_t{input.branch.leafSegments} <=
                 std::max<int64_t>(
                     INT32_MIN, int64_t{input.branch.levels} * input.branch.segmentsPerLevel - 1),
             "LEAF_SEGMENTS above the clamp");
  input.limits = FuzzLimits(threads);
  input.leafSources = LeafSourcesOf(generator);
  BuiltTree tree;
  // Held here rather than inside the build, so the counts can be checked and snapshotted
  // afterwards.
  auto work = std::make_unique<GrowthState>();
  const BuildOutcome outcome = BuildGeometry(input, tree, work.get());
  if (print) {
    std::fprintf(stderr, "built %s: %lld points, %lld segment calls\n",
                 outcome.Built() ? "yes" : ("no, " + outcome.reason).c_str(),
                 static_cast<long long>(tree.pointCount),
                 static_cast<long long>(work->segmentCalls));
  }
  if (outcome.Built()) {
    // The reason doubles as the message, so an unexpected one shows up in the failure.
    FUZZ_CHECK(outcome.reason.empty(), outcome.reason.c_str());
    CheckMesh(input, tree, *work);
  } else {
    // A refusal must leave nothing half made: a reason, no mesh, and bounds still at their empty
    // value.
    FUZZ_CHECK(!outcome.reason.empty(), "refused without a reason");
    FUZZ_CHECK(!tree.mesh, "refused, yet a mesh was left");
    FUZZ_CHECK(tree.bounds.min == EMPTY_BOUNDS.min && tree.bounds.max == EMPTY_BOUNDS.max,
               "no mesh, yet bounds");
  }
  // The input and mesh belong to others, so a state that still pointed at them could dangle once
  // they are gone.
  FUZZ_CHECK(!work->input && !work->mesh.points, "the work kept a pointer");
  // Must come before Release, since it reads the mesh and instances.
  std::vector<uint8_t> snapshot = Snapshot(tree, *work, outcome, container);
  Release(tree);
  return snapshot;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  // Bit 0 starts from the initial values, bits 1 and 2 give the number of leaf sources, and bit 3
  // adds the two-thread build. For example 13, binary 1101, means initial values, two leaf sources
  // and the extra build.
  const auto flags = in.ConsumeIntegral<uint8_t>();
  host::ParameterContainer container;
  if (flags & 1) WriteInitialValues(container);
  Fill(in, container);
  // Two bits can hold 3, which is lowered to 2.
  const int children = std::min((flags >> 1) & 3, 2);
  const bool print = std::getenv("FUZZ_PRINT_SETTINGS") != nullptr;
  if (print) PrintSettings(container, children, flags & 8);
  host::BaseObject* generator = Generator(children);
  // The single-thread result is the reference for the later builds, which share the same generator
  // and so the same leaf sources.
  const std::vector<uint8_t> first = Build(container, generator, 1, print);
  FUZZ_CHECK(Build(container, generator, 1, false) == first, "a second build gave other bytes");
  if (flags & 8) {
    FUZZ_CHECK(Build(container, generator, 2, false) == first, "two threads gave other bytes");
  }
  host::FreeObject(generator);
  return 0;
}
