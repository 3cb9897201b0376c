// The options `sylvek build` and `sylvek batch` share: the looks, the unit and the game-ready
// glTF (levels of detail, wind, skin, colliders), declared once for both.
#pragma once

#include <CLI/CLI.hpp>
#include <string>

#include "app/cli/build_command.h"

namespace app {

// Adds the shared options to `command`; parsing it fills them into `request`, which must
// outlive the parse.
void AddSharedBuildOptions(CLI::App& command, BuildRequest& request);

// Adds --seed N to `command`: VARIATION_SEED=N, applied in order among the --set options.
void AddSeedOption(CLI::App& command, BuildRequest& request);

}  // namespace app
