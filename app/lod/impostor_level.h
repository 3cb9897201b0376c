// The last level of detail: the impostor's cards as a level.
#pragma once

#include <memory>

#include "app/impostor/impostor.h"
#include "host/object.h"

namespace app {

// A null object named `name` holding the cards of `impostor` as a polygon mesh named `meshName`
// (triangles, the host's UVs: v down from the atlas's top, no phong tag, so flat normals as
// the cards have). Null when the memory cannot be had.
std::unique_ptr<host::BaseObject> ImpostorLevel(const Impostor& impostor, const std::string& name,
                                                const std::string& meshName);

}  // namespace app
