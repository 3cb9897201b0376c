// What a module library exports for the host: its declaration (the data symbol g_maxon) and
// its entry (c4d_main), with the frameworks a module may declare.
#pragma once

#include <cstdint>

namespace host {

// Marks a declaration as one of ours, and of this layout.
constexpr uint32_t MODULE_DECLARATION_MAGIC = 0x53594c31;  // "SYL1"

// The host frameworks a module can declare it needs.
inline constexpr const char* KNOWN_FRAMEWORKS[] = {
    "host.framework.asset",   "host.framework.c4d.cinema", "host.framework.c4d.cinema_hybrid",
    "host.framework.command", "host.framework.core",       "host.framework.crypt",
    "host.framework.geom",    "host.framework.graph",      "host.framework.image",
    "host.framework.math",    "host.framework.mesh_misc",  "host.framework.misc",
    "host.framework.nodes",
};

struct ModuleDeclaration {
  uint32_t magic;
  const char* identifier;  // dotted, e.g. "net.sylvek.tree"
  const char* const* frameworks;
  int32_t frameworkCount;
};

// The entry: an event of ids.h (EVENT_INITIALISE with the host version in `a`, EVENT_START,
// EVENT_END, EVENT_MESSAGE with the message id in `a` and its data in `data`).
using ModuleEntry = int32_t (*)(int32_t event, intptr_t a, void* data, void* reserved);

constexpr const char* MODULE_ENTRY_SYMBOL = "c4d_main";
constexpr const char* MODULE_DECLARATION_SYMBOL = "g_maxon";

}  // namespace host
