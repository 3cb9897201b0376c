// The host operations a module calls, named by their role. A null result is a failure.
#pragma once

#include <cstdint>
#include <string>

#include "host/object.h"
#include "host/polygon.h"
#include "host/tags.h"

namespace host {

// An empty object of `type` (OBJECT_NULL for a null object), or null.
BaseObject* AllocateObject(int32_t type);
// A polygon object of exactly `points` points and `polygons` polygons, or null when either
// count is negative or the memory cannot be had. Its arrays are for the caller to write whole:
// what they hold before is undefined. `pages` as for AllocateLarge.
PolygonObject* AllocatePolygonObject(int32_t points, int32_t polygons,
                                     Pages pages = Pages::Populated);
// A new instance object (from the instance library), or null.
BaseObject* AllocateInstanceObject();
// Frees an object the caller owns, with its children.
void FreeObject(BaseObject* object);

// Attaches a variable tag of `type` with `count` entries, for the caller to write whole; only
// TAG_UVW is a variable tag here. `pages` as for AllocateLarge.
BaseTag* AttachVariableTag(BaseObject* object, int32_t type, int32_t count,
                           Pages pages = Pages::Populated);
// The writable array of a polygon object for DATA_POINTS (Vector) or DATA_POLYGONS (Polygon).
void* DataArray(BaseObject* object, int32_t dataType);
// The write handle of a UVW tag; an empty handle for any other tag.
UVWHandle UVWWriteHandle(BaseTag* tag);

// Replaces the object's phong tag with one of that angle limit and angle; `on` false removes it.
void SetPhong(BaseObject* object, bool on, bool angleLimit, double angle);
// The value of a tag parameter as a float.
double ReadTagParameter(const BaseTag* tag, int32_t id);
// Sends a message to an object and, for a module's object, to its data.
void SendMessage(BaseObject* object, int32_t id, void* data);

// Cache queries of a generator's build output.
bool CacheMustBeRebuilt(const BaseObject* object, const HierarchyHelp* help);
BaseObject* CachedOutput(const BaseObject* object, const HierarchyHelp* help);

}  // namespace host
