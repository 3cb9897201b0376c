// A host session of the command: the plug-in modules loaded, the generator's catalogue, and
// generator objects made the way a user makes them from the host's menu.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "app/core/catalogue.h"
#include "app/core/install_paths.h"
#include "host/loader.h"
#include "host/object.h"

namespace app {

class Session {
 public:
  // Loads every module below `plugins`; null with the reason when the generator is not there.
  static std::unique_ptr<Session> Open(const std::filesystem::path& plugins, std::string* error);

  const Catalogue& catalogue() const { return catalogue_; }

  // A new generator object: the registered allocator, initialise, then the menu message that
  // gives it its phong tag. The caller frees it before the session ends.
  host::BaseObject* NewGenerator() const;

 private:
  host::Loader loader_;
  Catalogue catalogue_;
};

}  // namespace app
