// The module whose entries the host is calling.
#include "host/module.h"

#include <atomic>

namespace host {
namespace {

thread_local Module* g_currentModule = nullptr;
// Shared by all threads, unlike the current module, hence atomic.
std::atomic<bool> g_bitmapsWanted{true};

}  // namespace

void SetCurrentModule(Module* module) {
  g_currentModule = module;
}
Module* CurrentModule() {
  return g_currentModule;
}

bool InitialiseResources() {
  Module* module = CurrentModule();
  if (!module) return false;
  auto loaded = LoadResourceFolder(module->folder);
  if (!loaded) {
    // Loader::LoadModule appends this text to its own reason. Resources from an earlier successful
    // load stay in place.
    module->resourceError = loaded.error.message;
    return false;
  }
  module->resources = std::move(*loaded.value);
  module->resourceError.clear();
  return true;
}

std::string ResourceString(int32_t id) {
  Module* module = CurrentModule();
  if (!module || !module->resources) return {};
  // The string is returned as a copy, so it stays valid after the module's resources go.
  const std::string* text = FindString(module->resources->strings, id);
  return text ? *text : std::string();
}

std::unique_ptr<BaseBitmap> LoadBitmap(const std::string& name, double factor) {
  Module* module = CurrentModule();
  // Tested before the path is built, so no file is touched when bitmaps are turned off.
  if (!module || !g_bitmapsWanted) return nullptr;
  return LoadBitmapFile(module->folder / "res" / name, factor);
}

void SetModuleBitmapsWanted(bool wanted) {
  g_bitmapsWanted = wanted;
}

}  // namespace host
