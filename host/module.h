// The module whose entries the host is calling: its folder and the resources loaded from it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "host/bitmap.h"
#include "host/resources.h"

namespace host {

struct Module {
  std::filesystem::path folder;             // where the module's library and res/ lie
  std::optional<ResourceFolder> resources;  // set by InitialiseResources
  std::string resourceError;                // why the resources did not load
};

// The loader sets the current module around each call into a module's entry. Per thread.
void SetCurrentModule(Module* module);
Module* CurrentModule();

// Sets the current module for the life of the guard.
class CurrentModuleScope {
 public:
  explicit CurrentModuleScope(Module* module) : previous_(CurrentModule()) {
    SetCurrentModule(module);
  }
  ~CurrentModuleScope() { SetCurrentModule(previous_); }
  CurrentModuleScope(const CurrentModuleScope&) = delete;
  CurrentModuleScope& operator=(const CurrentModuleScope&) = delete;

 private:
  Module* previous_;
};

// Loads the current module's resource folder; false (with the reason kept in the module)
// when there is no current module or a resource file is missing or damaged.
bool InitialiseResources();

// String `id` of the current module's string table; empty when there is none.
std::string ResourceString(int32_t id);

// The bitmap `name` from the current module's res/ folder, or null; null too once a host has
// said it shows none.
std::unique_ptr<BaseBitmap> LoadBitmap(const std::string& name, double factor);

// Whether modules' bitmaps are read (by default they are). A host without a user interface
// (the command) turns it off before loading modules, so that a module's start reads no icon
// and loads no image library.
void SetModuleBitmapsWanted(bool wanted);

}  // namespace host
