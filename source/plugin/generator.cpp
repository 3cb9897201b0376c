// The generator object.
#include "source/plugin/generator.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <new>
#include <vector>

#include "host/ids.h"
#include "host/memory.h"
#include "host/operations.h"
#include "host/stream.h"
#include "source/growth/driver.h"
#include "source/plugin/module_state.h"
#include "source/plugin/parameters.h"

namespace sylvek {
namespace {

// The first two children against the leaf slots of the last build of any generator: a slot
// changed when a child appeared, vanished or is dirty. Identity is not compared.
bool LeafSourcesChanged(const host::BaseObject* generator, const LastBuild& last) {
  const host::BaseObject* child = generator->FirstChild();
  bool changed = false;
  for (const bool hadSource : last.hadLeafSource) {
    if (child) {
      if (!hadSource || child->IsDirty(host::DIRTY_ALL)) changed = true;
      child = child->Next();
    } else if (hadSource) {
      changed = true;
    }
  }
  return changed;
}

bool CacheStillGood(host::BaseObject* object, host::HierarchyHelp* help, const LastBuild& last) {
  return !host::CacheMustBeRebuilt(object, help) && !object->IsDirty(host::DIRTY_DATA) &&
         !LeafSourcesChanged(object, last);
}

// The limits of a build the host asks for: threads, cancel flag and memory from its help.
BuildLimits LimitsOf(const host::HierarchyHelp* help) {
  BuildLimits limits;
  limits.threads = help ? std::max(1, help->threads) : 1;
  limits.cancel = help ? help->cancel : nullptr;
  if (help && help->memoryLimit > 0) limits.maxBytes = help->memoryLimit;
  return limits;
}

host::OutputStatus StatusOf(const BuildOutcome& outcome) {
  using Failure = host::OutputStatus::Failure;
  switch (outcome.failure) {
    case BuildFailure::None:
      return {};
    case BuildFailure::Refused:
      return {Failure::Refused, outcome.reason};
    case BuildFailure::Cancelled:
      return {Failure::Cancelled, outcome.reason};
    case BuildFailure::Internal:
      break;
  }
  return {Failure::Internal, outcome.reason};
}

// What the output leaves out is freed here rather than lost: the host owns only what it gets.
void ReleaseUnused(BuiltTree& tree, bool meshUsed, bool leavesUsed) {
  if (!meshUsed) host::FreeObject(tree.mesh);
  if (!leavesUsed) {
    for (std::vector<host::BaseObject*>& list : tree.instances) {
      for (host::BaseObject* instance : list) host::FreeObject(instance);
    }
  }
}

// The null object holding the mesh and the leaves as the settings ask, or null (everything
// released) when the host cannot make it. Either way the tree's objects are the host's or freed.
host::BaseObject* AssembleOutput(host::BaseObject* generator, const BuildInput& input,
                                 BuiltTree& tree) {
  const BranchSystem& b = input.branch;
  host::BaseObject* output = host::AllocateObject(host::OBJECT_NULL);
  if (!output) {
    ReleaseUnused(tree, false, false);
    return nullptr;
  }
  if (b.outputMesh) {
    tree.mesh->SetName("Sylvek");
    tree.mesh->InsertUnder(output);
  }
  if (b.outputLeaves) {
    for (const std::vector<host::BaseObject*>& list : tree.instances) {
      for (host::BaseObject* instance : list) instance->InsertUnder(output);
    }
  }
  if (const host::BaseTag* phong = generator->FindTag(host::TAG_PHONG, 0)) {
    const auto angle = static_cast<float>(host::ReadTagParameter(phong, host::PHONG_ANGLE));
    host::SetPhong(tree.mesh, true, true, angle);
  }
  host::SendMessage(tree.mesh, host::MSG_UPDATE, nullptr);
  for (host::BaseObject* source : input.leafSources) {
    if (source) host::SendMessage(source, host::MSG_UPDATE, nullptr);
  }
  host::SendMessage(generator, host::MSG_UPDATE, nullptr);
  ReleaseUnused(tree, b.outputMesh, b.outputLeaves);
  return output;
}

// The banner, then the input of a build: every parameter with its conversions (and the clamp
// written back), the limits of the host's help and the leaf sources.
void LoadInput(host::BaseObject* object, const host::HierarchyHelp* help, BuildInput& input) {
  host::ParameterContainer& container = object->Data();
  container.SetString(INFO_VERSION, VERSION_BANNER);
  LoadParameters(container, input);
  ClampLeafSegments(container, input.branch);
  input.limits = LimitsOf(help);
  input.leafSources = LeafSourcesOf(object);
}

// The output of a built tree; null, with the reason in the status, when the host cannot make
// it (or when nothing was built).
host::BaseObject* OutputOf(host::BaseObject* object, const BuildInput& input, BuiltTree& tree) {
  if (!tree.mesh) return nullptr;
  host::BaseObject* output = AssembleOutput(object, input, tree);
  if (!output) {
    object->SetStatus({host::OutputStatus::Failure::Internal,
                       "the host could not allocate the output's null object"});
  }
  return output;
}

// Keeps what the next cache check compares and lets go of what the build only borrowed.
void EndBuild(LastBuild& last) {
  const std::array<host::BaseObject*, 2>& sources = last.input.leafSources;
  last.hadLeafSource = {sources[0] != nullptr, sources[1] != nullptr};
  last.input.leafSources = {};
  last.input.limits.cancel = nullptr;
}

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

host::ObjectData* CQuorvelPlugin::Allocate() {
  void* memory = host::AllocateMemory(sizeof(CQuorvelPlugin));
  if (!memory) return nullptr;
  std::memset(memory, 0, sizeof(CQuorvelPlugin));
  return new (memory) CQuorvelPlugin();
}

bool CQuorvelPlugin::Initialise(host::BaseObject* object) {
  WriteInitialValues(object->Data());
  return true;
}

bool CQuorvelPlugin::Read(host::BaseObject*, host::FileStream* stream, int32_t level) {
  if (level >= 0 && stream) stream->ReadString(&storedString);
  return true;
}

bool CQuorvelPlugin::Write(host::BaseObject*, host::FileStream* stream) {
  if (stream) stream->WriteString(storedString);
  return true;
}

bool CQuorvelPlugin::Message(host::BaseObject* object, int32_t id, void* data) {
  if (id == host::MSG_MENU_PREPARE) host::SetPhong(object, true, true, NEW_OBJECT_PHONG_ANGLE);
  ModuleState& module = TheModuleState();
  if (id == host::MSG_FORGET_EARLIER_BUILDS) {
    std::lock_guard lock(module.lock);
    module.last = {};
    module.skeleton.Clear();
  }
  if (id == host::MSG_RECORD_SKELETON && data) {
    std::lock_guard lock(module.lock);
    module.recordSkeleton = *static_cast<const bool*>(data);
  }
  if (id == host::MSG_COPY_SKELETON && data) {
    std::lock_guard lock(module.lock);
    *static_cast<Skeleton*>(data) = module.skeleton;
  }
  return true;
}

bool CQuorvelPlugin::IsEnabled(host::BaseObject* object, const host::DescId& id) {
  if (!object) return false;
  ModuleState& module = TheModuleState();
  std::lock_guard lock(module.lock);
  return IsParameterEnabled(module.last.input, host::FirstLevelId(id));
}

void CQuorvelPlugin::Dimension(host::BaseObject* object, host::Vector* centre,
                               host::Vector* halfSize) {
  const host::Vector min = object->Data().GetVector(BOUNDS_MIN, {});
  const host::Vector max = object->Data().GetVector(BOUNDS_MAX, {});
  *centre = {(min.x + max.x) * 0.5, (min.y + max.y) * 0.5, (min.z + max.z) * 0.5};
  *halfSize = {max.x - centre->x, max.y - centre->y, max.z - centre->z};
}

host::BaseObject* CQuorvelPlugin::BuildOutput(host::BaseObject* object, host::HierarchyHelp* help) {
  ModuleState& module = TheModuleState();
  std::lock_guard lock(module.lock);
  LastBuild& last = module.last;
  // A cached tree keeps its skeleton only if it was recorded.
  const bool skeletonMissing = module.recordSkeleton && module.skeleton.tubes.empty();
  if (!skeletonMissing && CacheStillGood(object, help, last)) {
    return host::CachedOutput(object, help);
  }

  auto start = std::chrono::steady_clock::now();
  LoadInput(object, help, last.input);
  const double loadSeconds = SecondsSince(start);
  last.input.skeleton = module.recordSkeleton;
  BuiltTree tree;
  const BuildOutcome outcome = BuildGeometry(last.input, tree);
  module.skeleton = std::move(tree.skeleton);
  host::ParameterContainer& container = object->Data();
  container.SetVector(BOUNDS_MIN, tree.bounds.min);
  container.SetVector(BOUNDS_MAX, tree.bounds.max);
  object->SetStatus(StatusOf(outcome));
  start = std::chrono::steady_clock::now();
  host::BaseObject* output = OutputOf(object, last.input, tree);
  object->SetBuildTimes({{"load", loadSeconds},
                         {"count", tree.countSeconds},
                         {"fill", tree.fillSeconds},
                         {"assemble", SecondsSince(start)}});
  EndBuild(last);
  return output;
}

}  // namespace sylvek
