// Saving and loading a scene: top-level objects with their whole hierarchies, as a JSON file.
//
// The format, "sylvek-scene/1" (docs/scene-format.md has it in full):
//
//   {"format": "sylvek-scene/1", "objects": [object, ...]}
//   object    {"type": int32, "name": string, "container": [entry, ...],
//              "axes": [vector, vector, vector], "position": vector, "scale": vector,
//              "points": [vector, ...], "polygons": [[a, b, c, d], ...],  polygon objects only
//              "tags": [tag, ...],
//              "data": base64 string,                                      plug-in objects only
//              "children": [object, ...]}
//   entry     {"id": int32, "type": "int32" | "float" | "bool" | "string" | "vector", "value": v}
//   tag       {"type": 5612 (phong), "container": [entry, ...]}
//             {"type": 5671 (UVW), "container": [entry, ...], "uvw": [[a, b, c, d], ...]}
//   vector    [x, y, z]
//
// Every double (float values, vector components, axes, points, UVWs) is a JSON number in the
// shortest form that reads back to the same bits, or one of the strings "nan", "inf", "-inf"
// (a NaN keeps neither its sign nor its payload). "data" holds the bytes the object's plug-in
// data wrote into a FileStream. On load an object with "data" is made by CreatePluginObject
// (which initialises it), its container is then replaced by the saved one and its data reads
// the bytes back at level 0; any other object is made empty, or as a polygon object of exactly
// the saved points and polygons. Members a reader does not know are ignored.
//
// Not saved: generator caches, instance links, dirty state, status and build times; tags other
// than phong and UVW, of which the host has none.
//
// Ownership: saving only reads the objects (it calls their plug-in data's Write); a load hands
// every new top-level object to the caller, who owns it with its hierarchy.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "host/object.h"

namespace host {

constexpr const char* SCENE_FORMAT = "sylvek-scene/1";
// The deepest hierarchy a scene may hold; a top-level object is at depth 1.
constexpr int SCENE_MAX_DEPTH = 1000;

// Why a scene could not be read, for the user: "<file>:<line>:<col>: <reason>" for a JSON
// syntax error, "<file>: objects[0].children[1].points[3]: <reason>" for a bad value.
struct SceneError {
  std::string message;
};

using SceneObjects = std::vector<std::unique_ptr<BaseObject>>;
// The new top-level objects of a scene in file order, or why there are none.
using SceneLoad = std::variant<SceneObjects, SceneError>;

// Writes `objects` (top-level, each with its hierarchy) as scene text into `text`. False with
// the reason in `error` (when not null) for a null object, a name or string that is not UTF-8,
// a hierarchy deeper than SCENE_MAX_DEPTH or plug-in data whose Write answers false.
bool WriteSceneText(const std::vector<BaseObject*>& objects, std::string* text, std::string* error);

// Reads scene text; `origin` names the input in error messages. All or nothing: on an error
// every object made so far is freed.
SceneLoad ReadSceneText(std::string_view text, const std::string& origin);

// Saves `objects` to `path` through a temporary file in the same folder renamed over `path`,
// so that `path` holds either its old contents or the whole new scene. False with the reason
// in `error` (when not null); no temporary file is left behind.
bool SaveScene(const std::filesystem::path& path, const std::vector<BaseObject*>& objects,
               std::string* error);

// Loads the scene saved at `path`, as ReadSceneText does.
SceneLoad LoadScene(const std::filesystem::path& path);

}  // namespace host
