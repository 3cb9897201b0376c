// The host's side of generator objects: making them and asking them for their output.
#pragma once

#include <cstdint>

#include "host/node_data.h"
#include "host/object.h"

namespace host {

// An object of `type` whose data comes from `allocator`, initialised; null when the allocator
// or the object allocation fails, or initialise answers false.
BaseObject* CreateObjectWithData(int32_t type, DataAllocator allocator);

// Asks a generator for its output as the scene evaluation does: calls its build output, keeps
// the result as the object's cache and touches the generator and its children. Returns the
// cache (null when the generator gave no output).
BaseObject* EvaluateOutput(BaseObject* generator, HierarchyHelp help = {});

}  // namespace host
