// The identifiers by which the host and host applications know the generator module: its
// object type and the parameters its build writes. Named constants only, no code, so that a host
// application (the sylvek command, tests) can read them without the plug-in.
#pragma once

#include <cstdint>

namespace sylvek {

// The registered object type (plug-in id) of the generator, and its description resource.
constexpr int32_t PLUGIN_ID = 1059523;
constexpr const char* DESCRIPTION_NAME = "Osylvek";

// Parameters written by every build: the version banner and the bounding box of the mesh.
constexpr int32_t INFO_VERSION = 999;
constexpr int32_t BOUNDS_MIN = 3000;
constexpr int32_t BOUNDS_MAX = 3001;

}  // namespace sylvek
