// The generator object.
#include "source/plugin/generator.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <new>

#include "host/ids.h"
#include "host/memory.h"
#include "host/operations.h"
#include "host/stream.h"
#include "source/growth/driver.h"
#include "source/plugin/module_state.h"
#include "source/plugin/parameters.h"

namespace sylvek {
namespace {

// The first two children against the sources the last build of any generator left: a slot
// changed when a child appeared, vanished or is dirty. Identity is not compared.
bool LeafSourcesChanged(const host::BaseObject* generator, const GrowthState& state) {
  const host::BaseObject* child = generator->FirstChild();
  bool changed = false;
  for (const LeafSlot& slot : state.leafSlots) {
    if (child) {
      if (!slot.source || child->IsDirty(host::DIRTY_ALL)) changed = true;
      child = child->Next();
    } else if (slot.source) {
      changed = true;
    }
  }
  return changed;
}

bool CacheStillGood(host::BaseObject* object, host::HierarchyHelp* help, const GrowthState& s) {
  return !host::CacheMustBeRebuilt(object, help) && !object->IsDirty(host::DIRTY_DATA) &&
         !LeafSourcesChanged(object, s);
}

// What the output leaves out is freed here rather than lost: the host owns only what it gets.
void ReleaseUnused(GrowthState& state, bool meshUsed, bool leavesUsed) {
  if (!meshUsed) {
    host::FreeObject(state.branch.mesh);
    state.branch.mesh = nullptr;
    state.branch.uvwTag = nullptr;
    state.branch.uvw = {};
  }
  if (!leavesUsed) {
    for (LeafSlot& slot : state.leafSlots) {
      for (host::BaseObject* instance : slot.instances) host::FreeObject(instance);
      slot.instances.clear();
    }
  }
}

host::BaseObject* AssembleOutput(host::BaseObject* generator, GrowthState& state) {
  BranchSystem& b = state.branch;
  host::BaseObject* output = host::AllocateObject(host::OBJECT_NULL);
  if (!output) {
    ReleaseUnused(state, false, false);
    return nullptr;
  }
  if (b.outputMesh) {
    b.mesh->SetName("Sylvek");
    b.mesh->InsertUnder(output);
  }
  if (b.outputLeaves) {
    for (LeafSlot& slot : state.leafSlots) {
      for (host::BaseObject* instance : slot.instances) instance->InsertUnder(output);
    }
  }
  if (const host::BaseTag* phong = generator->FindTag(host::TAG_PHONG, 0)) {
    const auto angle = static_cast<float>(host::ReadTagParameter(phong, host::PHONG_ANGLE));
    host::SetPhong(b.mesh, true, true, angle);
  }
  host::SendMessage(b.mesh, host::MSG_UPDATE, nullptr);
  for (LeafSlot& slot : state.leafSlots) {
    if (slot.source) host::SendMessage(slot.source, host::MSG_UPDATE, nullptr);
  }
  host::SendMessage(generator, host::MSG_UPDATE, nullptr);
  ReleaseUnused(state, b.outputMesh, b.outputLeaves);
  return output;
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

bool CQuorvelPlugin::Message(host::BaseObject* object, int32_t id, void*) {
  if (id == host::MSG_MENU_PREPARE) host::SetPhong(object, true, true, NEW_OBJECT_PHONG_ANGLE);
  return true;
}

bool CQuorvelPlugin::IsEnabled(host::BaseObject* object, const host::DescId& id) {
  if (!object) return false;
  ModuleState& module = TheModuleState();
  std::lock_guard lock(module.lock);
  return IsParameterEnabled(module.growth, host::FirstLevelId(id));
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
  GrowthState& state = module.growth;
  if (CacheStillGood(object, help, state)) return host::CachedOutput(object, help);

  auto start = std::chrono::steady_clock::now();
  host::ParameterContainer& container = object->Data();
  container.SetString(INFO_VERSION, VERSION_BANNER);
  LoadParameters(container, state);
  state.branch.boundsMin = {1e6, 1e6, 1e6};
  state.branch.boundsMax = {-1e6, -1e6, -1e6};
  ClampLeafSegments(container, state.branch);
  const double loadSeconds = SecondsSince(start);
  BuildLimits limits = module.limits;
  limits.threads = help ? std::max(1, help->threads) : 1;
  limits.cancel = help ? help->cancel : nullptr;
  if (help && help->memoryLimit > 0) limits.maxBytes = help->memoryLimit;
  const BuildOutcome outcome = BuildGeometry(state, object, limits);
  container.SetVector(BOUNDS_MIN, state.branch.boundsMin);
  container.SetVector(BOUNDS_MAX, state.branch.boundsMax);
  object->SetStatus(outcome.reason);
  start = std::chrono::steady_clock::now();
  host::BaseObject* output = state.branch.mesh ? AssembleOutput(object, state) : nullptr;
  object->SetBuildTimes({{"load", loadSeconds},
                         {"count", state.countSeconds},
                         {"fill", state.fillSeconds},
                         {"assemble", SecondsSince(start)}});
  return output;
}

}  // namespace sylvek
