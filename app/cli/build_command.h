// `sylvek build`: a generator object from a preset and settings, its output exported to files.
#pragma once

#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

#include "app/core/session.h"

namespace app {

// Exit codes of the command, documented in the README.
enum ExitCode : int {
  EXIT_OK = 0,
  EXIT_INTERNAL = 1,  // the host could not allocate the tree, or something unexpected
  EXIT_USAGE = 2,     // a command-line argument is wrong (unknown parameter, type, range)
  EXIT_INPUT = 3,     // an input file (preset, leaf mesh) cannot be read or is invalid
  EXIT_REFUSED = 4,   // the module refused the settings (its reason is printed)
  EXIT_OUTPUT = 5,    // an output file cannot be written
  EXIT_MODULE = 6,    // the plug-in module did not load
  EXIT_INTERRUPTED = 130,
};

// A --set NAME=VALUE or --unset NAME, in command-line order.
struct SettingArgument {
  bool unset = false;
  std::string text;
};

struct BuildRequest {
  std::filesystem::path preset;  // empty: none
  std::vector<SettingArgument> settings;
  std::vector<std::string> leaves;  // from --leaf; when empty the preset's
  std::string barkTexture;          // from --bark-texture; when empty the preset's
  std::vector<std::filesystem::path> outputs;
  // Non-empty: the impostor's atlas also goes to <impostor>_color.png and <impostor>_normal.png.
  std::filesystem::path impostor;
  bool stats = false;
  bool quiet = false;
  bool unchecked = false;
  bool gpuInstancing = false;
  bool wind = false;  // glTF: wind data from the skeleton, recorded for it (docs/wind.md)
  // glTF: the levels of detail the file holds, the impostor the last; 1: the tree alone.
  int lod = 1;
  bool textures = true;   // false from --no-textures: flat colours, no image files
  bool tangents = false;  // glTF: the normal-mapped meshes' tangents
  std::string view = "three-quarter";
  int size = 1024;
  double maxMemoryGb = 0;  // the memory a tree may take; 0 leaves the module's limit
  std::string unit;        // --unit; empty: the preset's, else DEFAULT_FILE_UNIT
  bool skin = false;       // glTF: a skin down to `skinDepth`
  int skinDepth = 1;
  bool colliders = false;     // glTF: capsules and a collision mesh
  double colliderRadius = 0;  // host cm; 0: a quarter of the trunk's base radius
  bool sync = false;          // --sync: the outputs reach the disk before the command ends
  // A one-shot process: once the outputs are in place it ends without freeing the tree, whose
  // millions of blocks would take longer to free than to build.
  bool exitWhenWritten = false;
};

// The checks of `request` that need no preset: its outputs and impostor can go where they are
// to go, its options go together. Prints the first problem as RunBuild does; an ExitCode.
int CheckBuildOptions(const BuildRequest& request);

// Runs one build; errors go to stderr as "sylvek: <input>: <reason>". Returns an ExitCode.
// The outputs replace their old files together once all are written whole, else none does.
// Setting `interrupted` (from a signal handler) stops the build or its export at any point;
// no output is then written.
int RunBuild(const BuildRequest& request, const Session& session,
             const std::atomic<bool>* interrupted = nullptr);

}  // namespace app
