// The host's own identifiers: object, tag and data types, messages, dirty flags and parameters.
#pragma once

#include <cstdint>

namespace host {

// Object types.
constexpr int32_t OBJECT_NULL = 5140;
constexpr int32_t OBJECT_POLYGON = 5100;
constexpr int32_t OBJECT_INSTANCE = 5126;

// The library that makes instance objects.
constexpr int32_t INSTANCE_LIBRARY = 431000180;
// Instance parameter that the module sets to 1.
constexpr int32_t INSTANCE_MODE = 1002;

// Tag types.
constexpr int32_t TAG_UVW = 5671;
constexpr int32_t TAG_PHONG = 5612;
// Phong tag parameters.
constexpr int32_t PHONG_ANGLE_LIMIT = 1001;
constexpr int32_t PHONG_ANGLE = 1002;

// Data types of a polygon object's arrays.
constexpr int32_t DATA_POINTS = 5600;
constexpr int32_t DATA_POLYGONS = 5604;

// Messages.
constexpr int32_t MSG_UPDATE = 5;
constexpr int32_t MSG_MENU_PREPARE = 22;
// The stand-in host's own: an application that builds many independent trees in one process
// (the editor's server) asks the module to forget what earlier builds left in its module-wide
// state, so that each tree is the one a freshly loaded module gives.
constexpr int32_t MSG_FORGET_EARLIER_BUILDS = 1059600;
// Also the stand-in host's own, for exporters that need the branch structure: whether the
// module's next builds record their skeleton (data: a const bool*), and a copy of what the
// last build recorded (data: a sylvek::Skeleton*, empty when it recorded none).
constexpr int32_t MSG_RECORD_SKELETON = 1059601;
constexpr int32_t MSG_COPY_SKELETON = 1059602;

// Dirty flags.
constexpr int32_t DIRTY_MATRIX = 2;
constexpr int32_t DIRTY_DATA = 4;
constexpr int32_t DIRTY_CHILDREN = 32;
constexpr int32_t DIRTY_ALL = -1;

// Object plug-in flags.
constexpr int32_t PLUGIN_GENERATOR = 4;

// Life-cycle events passed to a module's entry.
constexpr int32_t EVENT_INITIALISE = 1;
constexpr int32_t EVENT_START = 2;
constexpr int32_t EVENT_END = 3;
constexpr int32_t EVENT_MESSAGE = 4;

// Messages sent to a module's message entry.
constexpr int32_t MODULE_MSG_INIT_RESOURCES = 1;

// The host interface version this stand-in implements.
constexpr int32_t HOST_VERSION = 25108;

}  // namespace host
