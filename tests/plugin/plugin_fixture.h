// Shared helpers of the plug-in tests: generator objects made the host's way, their output,
// and a fixture that starts every test from the module-load records.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "host/evaluate.h"
#include "host/memory.h"
#include "host/operations.h"
#include "host/polygon.h"
#include "source/plugin/generator.h"
#include "source/plugin/module_state.h"
#include "source/plugin/parameters.h"

namespace sylvek::test {

// A top-level object is owned by whoever holds it.
using Owned = std::unique_ptr<host::BaseObject>;

inline Owned NewGenerator() {
  return Owned(host::CreateObjectWithData(PLUGIN_ID, &CQuorvelPlugin::Allocate));
}

inline CQuorvelPlugin* PluginOf(host::BaseObject* generator) {
  return static_cast<CQuorvelPlugin*>(generator->NodeData());
}

// A plain object appended under `parent` as a leaf source.
inline host::BaseObject* AddChild(host::BaseObject* parent) {
  host::BaseObject* child = host::AllocateObject(host::OBJECT_NULL);
  child->InsertUnder(parent);
  return child;
}

inline std::vector<host::BaseObject*> ChildrenOf(const host::BaseObject* parent) {
  std::vector<host::BaseObject*> children;
  for (host::BaseObject* c = parent->FirstChild(); c; c = c->Next()) children.push_back(c);
  return children;
}

// The mesh of an output, when the output's first child is one.
inline const host::PolygonObject* MeshOf(const host::BaseObject* output) {
  if (!output || !output->FirstChild() || output->FirstChild()->Type() != host::OBJECT_POLYGON) {
    return nullptr;
  }
  return static_cast<const host::PolygonObject*>(output->FirstChild());
}

// Every build ends with message 5 to the generator, a cached answer sends none.
inline int32_t Builds(const host::BaseObject* generator) {
  return generator->UpdateMessages();
}

// The module state is process-wide: each test starts from the module-load records.
class PluginTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TheModuleState().last = LastBuild{};
    host::ClearAllocationFailures();
  }
  void TearDown() override {
    host::ClearAllocationFailures();
    TheModuleState().last = LastBuild{};
  }
};

}  // namespace sylvek::test
