// The host's registry of object plug-ins.
#include "host/registry.h"

#include <algorithm>
#include <mutex>

#include "host/evaluate.h"

namespace host {
namespace {

// Holds the registered plug-ins in one list behind this mutex and makes objects from them. Each
// entry sits in its own allocation, so the pointers that lookups hand out survive growth of the
// list and end only when the entry is unregistered.
std::mutex g_registryLock;
std::vector<std::unique_ptr<ObjectPlugin>>& Plugins() {
  // Built on first use, so it is ready even for a registration made during static initialisation.
  static std::vector<std::unique_ptr<ObjectPlugin>> plugins;
  return plugins;
}

}  // namespace

bool RegisterObjectPlugin(int32_t id, const std::string& name, int32_t flags,
                          DataAllocator allocator, const std::string& description,
                          const BaseBitmap* icon, int32_t diskLevel) {
  if (name.empty() || !allocator) return false;
  std::lock_guard lock(g_registryLock);
  auto& plugins = Plugins();
  // Tested under the same lock as the insertion, so two threads cannot both claim one id.
  if (std::any_of(plugins.begin(), plugins.end(), [id](auto& p) { return p->id == id; })) {
    return false;
  }
  auto plugin = std::make_unique<ObjectPlugin>();
  plugin->id = id;
  plugin->name = name;
  plugin->flags = flags;
  plugin->allocator = allocator;
  plugin->description = description;
  if (icon) plugin->icon = std::make_unique<BaseBitmap>(*icon);
  plugin->diskLevel = diskLevel;
  plugin->module = CurrentModule();
  plugins.push_back(std::move(plugin));
  return true;
}

const ObjectPlugin* FindObjectPlugin(int32_t id) {
  std::lock_guard lock(g_registryLock);
  for (auto& plugin : Plugins()) {
    if (plugin->id == id) return plugin.get();
  }
  return nullptr;
}

std::vector<const ObjectPlugin*> ObjectPlugins() {
  std::lock_guard lock(g_registryLock);
  std::vector<const ObjectPlugin*> all;
  for (auto& plugin : Plugins()) all.push_back(plugin.get());
  return all;
}

void UnregisterObjectPlugins(const Module* module) {
  std::lock_guard lock(g_registryLock);
  // A null module matches every entry and empties the list.
  std::erase_if(Plugins(), [module](auto& p) { return !module || p->module == module; });
}

BaseObject* CreatePluginObject(int32_t id) {
  // The lookup has released the lock by the time the allocator runs; the mutex is not recursive,
  // so holding it would deadlock an allocator that calls the registry.
  const ObjectPlugin* plugin = FindObjectPlugin(id);
  return plugin ? CreateObjectWithData(id, plugin->allocator) : nullptr;
}

}  // namespace host
