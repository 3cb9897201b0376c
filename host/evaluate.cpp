// The host's side of generator objects.
#include "host/evaluate.h"

#include <memory>

#include "host/memory.h"
#include "host/operations.h"

namespace host {

BaseObject* CreateObjectWithData(int32_t type, DataAllocator allocator) {
  if (!allocator) return nullptr;
  ObjectData* data = allocator();
  if (!data) return nullptr;
  BaseObject* object = AllocateObject(type);
  if (!object) {
    // No object holds the data yet, so it has to be destroyed here.
    DestroyObjectData(data);
    return nullptr;
  }
  // Attached before Initialise, which is handed the object; from here on a failure frees the
  // object alone.
  object->SetNodeData(data);
  if (!data->Initialise(object)) {
    FreeObject(object);
    return nullptr;
  }
  return object;
}

BaseObject* EvaluateOutput(BaseObject* generator, HierarchyHelp help) {
  ObjectData* node = generator ? generator->NodeData() : nullptr;
  if (!node) return nullptr;
  BaseObject* output = node->BuildOutput(generator, &help);
  // A generator may answer with its present cache. Wrapping that pointer in a second unique_ptr
  // would give it two owners, so it is left in place.
  if (output != generator->Cache()) {
    // Unlinks the new output from wherever it was inserted before the cache takes ownership.
    if (output) output->Remove();
    generator->SetCache(std::unique_ptr<BaseObject>(output));
  }
  generator->Touch();
  for (BaseObject* child = generator->FirstChild(); child; child = child->Next()) child->Touch();
  return generator->Cache();
}

}  // namespace host
