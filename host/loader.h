// The host's module loader: finds module libraries in a plug-ins folder, opens them with the
// system's dynamic loader and drives their life-cycle events.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "host/ids.h"
#include "host/module.h"
#include "host/module_declaration.h"

namespace host {

struct LoadedModule {
  std::filesystem::path path;
  void* handle = nullptr;
  ModuleEntry entry = nullptr;
  const ModuleDeclaration* declaration = nullptr;
  std::unique_ptr<Module> module;  // its folder and resources
};

// A module that did not load, and why.
struct LoadFailure {
  std::filesystem::path path;
  std::string reason;
};

// Owns the modules it loaded. Objects made from a module's types must be freed before the
// loader unloads it (their code lives in the module).
class Loader {
 public:
  explicit Loader(int32_t hostVersion = HOST_VERSION) : hostVersion_(hostVersion) {}
  ~Loader() { UnloadAll(); }
  Loader(const Loader&) = delete;
  Loader& operator=(const Loader&) = delete;

  // Loads every module library (*.so) below `folder`; one that fails is reported and skipped.
  std::vector<LoadFailure> LoadFolder(const std::filesystem::path& folder);
  // Loads one module library: open, check its declaration, initialise with the host version,
  // message 1 (resources), start. Empty on success, else the reason.
  std::string LoadModule(const std::filesystem::path& library);
  // Sends the end event to every module, forgets their plug-ins and closes them, last first.
  void UnloadAll();

  const std::vector<std::unique_ptr<LoadedModule>>& Modules() const { return modules_; }
  // Calls a loaded module's entry with the module set as current.
  static int32_t Call(LoadedModule& module, int32_t event, intptr_t a = 0, void* data = nullptr);

 private:
  int32_t hostVersion_;
  std::vector<std::unique_ptr<LoadedModule>> modules_;
};

}  // namespace host
