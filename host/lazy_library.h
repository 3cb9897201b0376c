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

// Defines the C function `name` to call the same function of the library that `library()`
// gives, found on the first call; `missing` runs when the library or the function is not there
// (a return with the answer a missing library gives, or a throw).
#define SYLVEK_LAZY_FORWARD(library, Result, missing, name, parameters, arguments) \
  extern "C" Result name parameters {                                              \
    static const auto call = library().Find<Result(*) parameters>(#name);          \
    if (!call) missing;                                                            \
    return call arguments;                                                         \
  }
