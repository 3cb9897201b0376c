// The host's registry of object plug-ins, and making objects of a registered type.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/bitmap.h"
#include "host/module.h"
#include "host/node_data.h"
#include "host/object.h"

namespace host {

struct ObjectPlugin {
  int32_t id = 0;
  std::string name;
  int32_t flags = 0;
  DataAllocator allocator = nullptr;
  std::string description;
  std::unique_ptr<BaseBitmap> icon;  // the host's own copy; null when registered without one
  int32_t diskLevel = 0;
  Module* module = nullptr;  // the module that registered it, or null
};

// Registers an object type; false when the id is taken, the name is empty or there is no
// allocator. The host copies the icon, so the caller may release its bitmap afterwards.
bool RegisterObjectPlugin(int32_t id, const std::string& name, int32_t flags,
                          DataAllocator allocator, const std::string& description,
                          const BaseBitmap* icon, int32_t diskLevel);

const ObjectPlugin* FindObjectPlugin(int32_t id);
std::vector<const ObjectPlugin*> ObjectPlugins();
// Forgets every plug-in registered by `module` (all of them for null).
void UnregisterObjectPlugins(const Module* module);

// A new object of a registered type, made through its allocator and initialised; null when the
// type is unknown or the allocation fails.
BaseObject* CreatePluginObject(int32_t id);

}  // namespace host
