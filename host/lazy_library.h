// A shared library mapped on its first use instead of at the program's start: a command that
// never needs it does not pay for loading it and its dependencies.
#pragma once

#include <dlfcn.h>

namespace host {

class LazyLibrary {
 public:
  // Opens `soname`; keep one in a function-local static so it happens on the first call.
  explicit LazyLibrary(const char* soname) : handle_(dlopen(soname, RTLD_NOW | RTLD_LOCAL)) {}

  // The library's own `name` as a `Function`; null when it or the library is missing.
  template <typename Function>
  Function Find(const char* name) const {
    return handle_ ? reinterpret_cast<Function>(dlsym(handle_, name)) : nullptr;
  }

  explicit operator bool() const { return handle_ != nullptr; }

 private:
  void* handle_;
};

}  // namespace host
