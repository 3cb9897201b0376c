// The identifiers by which the host and host applications know the generator module: its
// object type and its description (its parameter ids are in parameter_table.h). Named constants
// only, no code, so that a host application (the sylvek command, tests) can read them without the
// plug-in.
#pragma once

#include <cstdint>

namespace sylvek {

// The registered object type (plug-in id) of the generator, and its description resource.
constexpr int32_t PLUGIN_ID = 1059523;
constexpr const char* DESCRIPTION_NAME = "Osylvek";

}  // namespace sylvek
