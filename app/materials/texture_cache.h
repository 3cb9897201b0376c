// Generated textures kept on the disk between runs: making the bark's images takes most of half
// a second, which a one-shot command would otherwise pay on every run.
#pragma once

#include <functional>
#include <string>

#include "app/materials/material.h"

namespace app {

// The bytes of the generated texture `key` (letters, digits, '-' and '_' only): read from the
// user's cache folder ($XDG_CACHE_HOME/sylvek, else ~/.cache/sylvek) when this program made
// them before, else made by `make` and kept there. The cached file's name carries the build id
// of the program, so a rebuilt program that may draw differently never reads an older one's;
// other builds' copies go once the new one is kept, if they were written over a day ago.
// Without a cache folder, a build id or a writable disk, `make` runs every time.
EncodedBytes CachedTexture(const std::string& key, const std::function<std::string()>& make);

}  // namespace app
