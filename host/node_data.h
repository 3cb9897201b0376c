// The base classes a module derives its object types from, and what the host passes to them.
#pragma once

#include <atomic>
#include <cstdint>

#include "host/types.h"

namespace host {

class BaseObject;
class FileStream;

// What the host knows about the current evaluation of a generator.
struct HierarchyHelp {
  bool rebuild = false;  // the host asks for a fresh build whatever the cache says
  int32_t threads = 1;   // threads the host lets the build use
  const std::atomic<bool>* cancel = nullptr;  // set when the user stops the evaluation
  double memoryLimit = 0;  // bytes a build's output may take; 0 leaves it to the module
};

// A parameter identifier as the attribute view passes it: up to three levels.
struct DescId {
  int32_t levels[3] = {0, 0, 0};
  DescId() = default;
  explicit DescId(int32_t first) : levels{first, 0, 0} {}
};

// The id of the first level of a parameter identifier.
inline int32_t FirstLevelId(const DescId& id) {
  return id.levels[0];
}

class BaseData {
 public:
  virtual ~BaseData() = default;
};

class NodeData : public BaseData {
 public:
  virtual bool Initialise(BaseObject*) { return true; }
  virtual bool Read(BaseObject*, FileStream*, int32_t /*level*/) { return true; }
  virtual bool Write(BaseObject*, FileStream*) { return true; }
  virtual bool Message(BaseObject*, int32_t /*id*/, void* /*data*/) { return true; }
  virtual bool IsEnabled(BaseObject*, const DescId&) { return true; }
};

class ObjectData : public NodeData {
 public:
  virtual void Dimension(BaseObject*, Vector* centre, Vector* halfSize) {
    *centre = {};
    *halfSize = {};
  }
  // The object's output hierarchy, or null for none. The host owns what it returns.
  virtual BaseObject* BuildOutput(BaseObject*, HierarchyHelp*) { return nullptr; }
};

// Makes a module's object data; memory comes from AllocateMemory.
using DataAllocator = ObjectData* (*)();

// Runs the data's destructor and returns its memory to the host.
void DestroyObjectData(ObjectData* data);

}  // namespace host
