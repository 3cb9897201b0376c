// The module's own entries behind c4d_main: start, end and message.
#pragma once

#include <cstdint>

#include "source/plugin/module_ids.h"

namespace sylvek {

constexpr int32_t MINIMUM_HOST_VERSION = 25108;
constexpr int32_t STRING_OBJECT_NAME = 20000;
constexpr const char* ICON_FILE = "Quorvel_small.tif";
constexpr int32_t DISK_LEVEL = 0;
// The answer to an initialisation by a host that is too old.
constexpr int32_t ANSWER_HOST_TOO_OLD = -3;

// Registers the generator object; the registration's result.
bool ModuleStart();
// Nothing to do: the host owns every object the module made.
void ModuleEnd();
// Message 1 loads the module's resources; every other id answers false and changes nothing.
bool ModuleMessage(int32_t id, void* data);

}  // namespace sylvek
