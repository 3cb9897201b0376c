// The options `sylvek build` and `sylvek batch` share.
#include "app/cli/build_options.h"

#include <cmath>

#include "app/core/units.h"
#include "source/plugin/parameter_table.h"

namespace app {
namespace {

// Declares on a CLI11 command the options that fill a BuildRequest while the command line is
// parsed. AddSharedBuildOptions adds the look options, then the game-ready ones; AddSeedOption
// stands apart, so that a command can take the shared options without a seed. Most options are
// bound straight to a field of the request, whose initial value is the default when the option is
// absent.
std::string UnitHelp() {
  return "Length unit of the files written and of OBJ leaf files read: " +
         std::string(LengthUnitChoices()) + " (default: the preset's, else m)";
}

void AddLookOptions(CLI::App& command, BuildRequest& request) {
  command.add_option("--bark-texture", request.barkTexture,
                     "PNG or JPEG file for the bark's colour, instead of the preset's");
  // A callback rather than a bound flag, since the flag's sense is the reverse of the field's:
  // `textures` starts true and the option can only clear it.
  command.add_flag_callback(
      "--no-textures", [&request] { request.textures = false; },
      "glTF, OBJ: flat material colours, no texture images");
  command.add_flag("--tangents", request.tangents,
                   "glTF: the bark's tangents in the file (readers otherwise make their own)");
  command.add_option("--unit", request.unit, UnitHelp());
}

// Accepts a radius in cm above 0.
CLI::Validator ColliderRadius() {
  // A CLI11 validator accepts with an empty string and refuses with the message it returns. "inf"
  // reads as a number, hence the isfinite test. 0 is refused too, though it is the field's
  // default: leaving the option out is how to ask for a quarter of the trunk's radius.
  return CLI::Validator(
      [](const std::string& text) {
        double value = 0;
        const bool number = CLI::detail::lexical_cast(text, value);
        return number && value > 0 && std::isfinite(value)
                   ? std::string()
                   : "\"" + text + "\" is not a radius in cm above 0";
      },
      "CM");
}

void AddGameReadyOptions(CLI::App& command, BuildRequest& request) {
  command.add_option("--lod", request.lod,
                     "N: glTF with N levels of detail (2 to 6), the impostor the last");
  command.add_flag("--gpu-instancing", request.gpuInstancing,
                   "glTF: batch leaves with EXT_mesh_gpu_instancing");
  CLI::Option* skin =
      command.add_flag("--skin", request.skin, "glTF: a skin with a joint per tube (docs/skin.md)");
  // `needs` makes a depth without --skin a parse error instead of a setting with no effect;
  // --collider-radius is tied to --colliders likewise.
  command.add_option("--skin-depth", request.skinDepth, "Deepest tubes with joints: 0 trunk only")
      ->capture_default_str()
      ->check(CLI::Range(0, 64))
      ->needs(skin);
  CLI::Option* colliders = command.add_flag("--colliders", request.colliders,
                                            "glTF: capsules and a collision mesh (docs/skin.md)");
  command
      .add_option("--collider-radius", request.colliderRadius,
                  "cm: colliders for tubes thicker than this (default: trunk radius / 4)")
      ->check(ColliderRadius())
      ->needs(colliders);
  command.add_flag("--wind", request.wind,
                   "glTF: per-vertex wind data, each leaf slot merged into one mesh");
}

// The seed's identifier as the table spells it.
constexpr std::string_view SEED_IDENTIFIER = [] {
  // Looked up at compile time, so --seed and its help text follow the table's spelling.
  for (const sylvek::Parameter& p : sylvek::PARAMETERS) {
    if (p.id == sylvek::VARIATION_SEED) return p.identifier;
  }
  return std::string_view();
}();

}  // namespace

void AddSeedOption(CLI::App& command, BuildRequest& request) {
  command
      .add_option_function<int32_t>(
          "--seed",
          [&request](int32_t seed) {
            // Goes into the same list as --set, as the text NAME=7 for --seed 7. trigger_on_parse
            // below runs this as the option is met, which keeps its place among the other
            // settings.
            request.settings.push_back(
                {false, std::string(SEED_IDENTIFIER) + "=" + std::to_string(seed)});
          },
          "The variation seed: --set " + std::string(SEED_IDENTIFIER) +
              "=N (0: the table as it is; docs/seeds.md)")
      ->trigger_on_parse();
}

void AddSharedBuildOptions(CLI::App& command, BuildRequest& request) {
  AddLookOptions(command, request);
  AddGameReadyOptions(command, request);
}

}  // namespace app
