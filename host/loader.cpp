// The host's module loader.
#include "host/loader.h"

#include <dlfcn.h>

#include <algorithm>
#include <cctype>
#include <cstring>

#include "host/registry.h"

namespace host {
namespace {

bool IsKnownFramework(const char* name) {
  return std::any_of(std::begin(KNOWN_FRAMEWORKS), std::end(KNOWN_FRAMEWORKS),
                     [name](const char* known) { return std::strcmp(known, name) == 0; });
}

// A dotted identifier: two or more non-empty parts of letters, digits, '_' and '-'.
bool IsDottedIdentifier(const char* id) {
  // A library can export a declaration with a null identifier, and building a std::string from
  // null is undefined.
  if (!id) return false;
  std::string text(id);
  if (text.empty() || text.front() == '.' || text.back() == '.') return false;
  // "net.sylvek.tree" passes; "tree" has no dot and "net..tree" has an empty part, so both are
  // refused.
  if (text.find("..") != std::string::npos || text.find('.') == std::string::npos) return false;
  return std::all_of(text.begin(), text.end(), [](char c) {
    // isalnum is undefined for negative values, which a plain char can hold for bytes above 127,
    // hence the cast.
    return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '-';
  });
}

// Returns the reason, or an empty string when the declaration is usable. The magic is compared
// before any other field is read, since it vouches for the layout the later checks rely on.
std::string DeclarationProblem(const ModuleDeclaration* d) {
  if (!d) return std::string("it exports no ") + MODULE_DECLARATION_SYMBOL;
  if (d->magic != MODULE_DECLARATION_MAGIC) return "its declaration is not one this host reads";
  if (!IsDottedIdentifier(d->identifier)) return "its module identifier is not a dotted name";
  if (d->frameworkCount < 0 || (d->frameworkCount > 0 && !d->frameworks)) {
    return "its framework list is malformed";
  }
  // A null entry is refused like an unknown name and shows as "" in the reason.
  for (int32_t i = 0; i < d->frameworkCount; ++i) {
    if (!d->frameworks[i] || !IsKnownFramework(d->frameworks[i])) {
      return std::string("it needs the unknown framework \"") +
             (d->frameworks[i] ? d->frameworks[i] : "") + "\"";
    }
  }
  return {};
}

void Close(LoadedModule& m) {
  if (m.handle) dlclose(m.handle);
  m.handle = nullptr;
}

}  // namespace

// While the entry runs, CurrentModule() gives this module, which is how InitialiseResources finds
// its folder; the scope then restores the previous one, so calls may nest.
int32_t Loader::Call(LoadedModule& module, int32_t event, intptr_t a, void* data) {
  CurrentModuleScope scope(module.module.get());
  return module.entry(event, a, data, nullptr);
}

// Each stage runs only while `problem` is empty, and each event must answer exactly 1. The record
// joins modules_ only after a successful start, so UnloadAll never sees a half-loaded module.
std::string Loader::LoadModule(const std::filesystem::path& library) {
  auto loaded = std::make_unique<LoadedModule>();
  loaded->path = library;
  loaded->module = std::make_unique<Module>();
  loaded->module->folder = library.parent_path();
  // RTLD_NOW makes an unresolved function fail here, with a reason, instead of at its first call.
  // RTLD_LOCAL keeps symbols that modules export under the same names from resolving to one
  // another.
  loaded->handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!loaded->handle) {
    const char* why = dlerror();
    return std::string("it does not open: ") + (why ? why : "unknown reason");
  }
  loaded->entry = reinterpret_cast<ModuleEntry>(dlsym(loaded->handle, MODULE_ENTRY_SYMBOL));
  loaded->declaration =
      static_cast<const ModuleDeclaration*>(dlsym(loaded->handle, MODULE_DECLARATION_SYMBOL));
  std::string problem = loaded->entry ? DeclarationProblem(loaded->declaration)
                                      : std::string("it exports no ") + MODULE_ENTRY_SYMBOL;
  if (problem.empty()) {
    const int32_t answer = Call(*loaded, EVENT_INITIALISE, hostVersion_);
    if (answer != 1)
      problem = "it refused the host version " + std::to_string(hostVersion_) + " (answer " +
                std::to_string(answer) + ")";
  }
  if (problem.empty() && Call(*loaded, EVENT_MESSAGE, MODULE_MSG_INIT_RESOURCES) != 1) {
    problem = "its resources did not load";
    if (!loaded->module->resourceError.empty()) problem += ": " + loaded->module->resourceError;
  }
  if (problem.empty() && Call(*loaded, EVENT_START) != 1) {
    problem = "its start was refused";
    // Must come before Close: plug-ins registered before the refusal have their code in the
    // library.
    UnregisterObjectPlugins(loaded->module.get());
  }
  if (!problem.empty()) {
    // LoadedModule does not close its own handle. `problem` holds copies of any text from the
    // library, so it outlives it.
    Close(*loaded);
    return problem;
  }
  modules_.push_back(std::move(loaded));
  return {};
}

std::vector<LoadFailure> Loader::LoadFolder(const std::filesystem::path& folder) {
  std::vector<LoadFailure> failures;
  std::error_code ec;
  std::vector<std::filesystem::path> libraries;
  // An error ends the walk, yet libraries found before it are still loaded.
  for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (it->is_regular_file() && it->path().extension() == ".so") libraries.push_back(it->path());
  }
  if (ec) failures.push_back({folder, "the plug-ins folder cannot be read: " + ec.message()});
  // Directory order is unspecified; sorting gives the same load order, and so the same unload
  // order, on each run.
  std::sort(libraries.begin(), libraries.end());
  for (const auto& library : libraries) {
    if (std::string reason = LoadModule(library); !reason.empty()) {
      failures.push_back({library, reason});
    }
  }
  return failures;
}

void Loader::UnloadAll() {
  while (!modules_.empty()) {
    // `m` refers into the last element, so pop_back comes after its last use.
    LoadedModule& m = *modules_.back();
    Call(m, EVENT_END);
    UnregisterObjectPlugins(m.module.get());
    Close(m);
    modules_.pop_back();
  }
}

}  // namespace host
