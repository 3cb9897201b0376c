// The sylvek command: a host application that loads the plug-in module and turns presets into
// trees in files.
#include <malloc.h>

#include <CLI/CLI.hpp>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <exception>
#include <new>

#include "app/cli/batch_command.h"
#include "app/cli/build_command.h"
#include "app/cli/build_options.h"
#include "app/cli/forest_command.h"
#include "app/cli/params_command.h"
#include "app/cli/serve_command.h"
#include "app/cli/serve_program.h"
#include "app/core/session.h"
#include "app/core/units.h"
#include "app/forest/tiles.h"
#include "host/kept_regions.h"
#include "host/module.h"

namespace {

// Turns the command line into one request per subcommand and runs the subcommand named. main sets
// up the allocator and catches what escapes; Run declares the options, parses them and dispatches.
// The order in Run matters: batch, and serve where it is a program of its own, leave before a
// plug-in session is opened, and the other subcommands share the one opened after them. This flag
// is the link from the signal handler to the running command, which gets its address.
std::atomic<bool> g_interrupted{false};
// A signal handler may touch an atomic only if it is lock-free; with a lock, it could wait for the
// very thread it interrupted.
static_assert(std::atomic<bool>::is_always_lock_free);

// Ctrl-C asks the build to stop; outputs are only ever renamed into place whole.
extern "C" void Interrupt(int) {
  // Only sets the flag: printing, allocating or cleaning up is not allowed in a signal handler, so
  // stopping is left to the code that reads it. A second signal changes nothing.
  g_interrupted = true;
}

// The subcommand running, for a failure no one else caught.
std::string g_command = "command";

int Run(int argc, char** argv);

}  // namespace

// What no subcommand caught ends the command with one line and code 1, never an abort.
int main(int argc, char** argv) {
  // Arrays below the large ones come from the heap and stay there once freed, so that a later
  // one takes pages already faulted in: glibc would map each from 128 KiB fresh and unmap it.
  mallopt(M_MMAP_THRESHOLD, static_cast<int>(host::LARGE_ARRAY_BYTES));
  // 64 MiB: glibc gives the top of the heap back only once more than this is free there. Setting
  // these thresholds also stops glibc from adjusting them by itself as blocks are freed.
  mallopt(M_TRIM_THRESHOLD, 64 << 20);
  try {
    return Run(argc, argv);
  } catch (const std::bad_alloc&) {
    // Caught before std::exception, its base class, which would otherwise take it. The message is
    // printed without building a string, as there may be no memory for one.
    std::fprintf(stderr, "sylvek: %s: out of memory\n", g_command.c_str());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "sylvek: %s: %s\n", g_command.c_str(), e.what());
  }
  return app::EXIT_INTERNAL;
}

namespace {

int Run(int argc, char** argv) {
  CLI::App cli{
      "Sylvek: deterministic procedural trees from presets to glTF, OBJ, dumps and "
      "preview pictures."};
  // Exactly one subcommand, which the dispatch below relies on.
  cli.require_subcommand(1);
  std::string plugins = app::DefaultPluginsFolder().string();
  cli.add_option("--plugins", plugins, "Folder of plug-in modules to load")->capture_default_str();

  app::BuildRequest request;
  CLI::App* build = cli.add_subcommand("build", "Build one tree and write it to files");
  build->add_option("--preset", request.preset,
                    "Preset JSON, or a .glb/.gltf/.obj this command "
                    "wrote (its embedded preset)");
  // trigger_on_parse runs the callback as each option is met. For `--set A=1 --unset A --set A=2`
  // the list holds the three in that order and A ends as 2. Without it the callbacks would run
  // after the parse, option by option: both sets, then the unset, and A would end removed.
  build
      ->add_option_function<std::string>(
          "--set",
          [&](const std::string& s) {
            request.settings.push_back({false, s});
          },
          "NAME=VALUE: set a parameter (angles also as 42deg); repeatable, applied in order")
      ->trigger_on_parse()
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  build
      ->add_option_function<std::string>(
          "--unset",
          [&](const std::string& s) {
            // `true` marks a removal; the text is then the name alone.
            request.settings.push_back({true, s});
          },
          "NAME: remove a parameter so the build reads its default; repeatable, in order")
      ->trigger_on_parse()
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  build->add_option("--leaf", request.leaves,
                    "Leaf source: builtin, or an OBJ/glTF mesh file (at most two)");
  build->add_option("-o,--output", request.outputs,
                    "Output file; its extension picks the format: .glb .gltf .obj .json .png");
  build->add_option("--impostor", request.impostor,
                    "PREFIX: also write the impostor's atlas as PREFIX_color.png and "
                    "PREFIX_normal.png");
  build->add_flag("--stats", request.stats, "Print counts, bounds and phase times as JSON");
  build->add_flag("--quiet", request.quiet, "No progress line on stderr");
  build->add_flag("--sync", request.sync,
                  "Sync the outputs and their folders to the disk before ending");
  build->add_flag("--unchecked", request.unchecked,
                  "Write values outside the described ranges as given");
  app::AddSeedOption(*build, request);
  app::AddSharedBuildOptions(*build, request);
  // 0 cannot be typed, since PositiveNumber refuses it; it is the field's own default and leaves
  // the module's limit.
  build
      ->add_option("--max-memory", request.maxMemoryGb,
                   "GB the tree's mesh and leaves may take (default: the module's 4 GB)")
      ->check(CLI::PositiveNumber);
  build->add_option("--view", request.view, "Preview view: front, side, top, three-quarter")
      ->capture_default_str();
  build->add_option("--size", request.size, "Preview size in pixels")
      ->capture_default_str()
      ->check(CLI::Range(16, 16384));

  app::BatchRequest batch;
  CLI::App* batchCommand =
      cli.add_subcommand("batch", "Build many presets at once, one process per core");
  // A positional list beside an option that takes lists: `--format glb,png a.json b.json` gives
  // two formats and two presets, because --format stops after one word.
  batchCommand->add_option("presets", batch.presets, "Preset files")->required();
  batchCommand->add_option("--out", batch.outputFolder, "Folder for the outputs, made when missing")
      ->required();
  // One word per --format, so that presets may follow it.
  batchCommand
      ->add_option(
          "--format", batch.formats,
          "Output formats glb, gltf, obj, json, png (any case): comma-separated or repeated")
      ->required()
      ->allow_extra_args(false)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
      ->delimiter(',');
  batchCommand->add_option("--jobs", batch.jobs, "Builds at once (default: one per core)");
  batchCommand->add_flag("--quiet", batch.quiet, "No line per finished preset, no summary");
  batchCommand->add_flag("--sync", batch.build.sync,
                         "Sync every output and its folder to the disk before its build ends");
  // The same declarations as for build, bound to the request inside the batch; --seed, --set and
  // --preset are not among them.
  app::AddSharedBuildOptions(*batchCommand, batch.build);

  app::ForestRequest forest;
  CLI::App* forestCommand = cli.add_subcommand(
      "forest", "Build a stand of trees into one glTF, or one tile of it (docs/forest.md)");
  forestCommand->add_option("forest", forest.input, "Forest file, or a tile's manifest")
      ->required();
  forestCommand->add_option("-o,--output", forest.outputs,
                            "Output: .glb or .gltf for the stand, .png for its picture");
  // The range starts at 1, so 0, the default that means no grid, cannot be typed.
  forestCommand
      ->add_option("--tiles", forest.tiles,
                   "N: cut the area into N tiles; alone, write a manifest per tile into --out")
      ->check(CLI::Range(1, app::FOREST_MAX_TILES));
  // Only the lower bound can be checked here, which keeps -1 for "no tile given"; the upper one
  // depends on --tiles and is checked in RunForest.
  forestCommand->add_option("--tile", forest.tile, "K: build tile K (0 to N - 1) of --tiles N")
      ->check(CLI::NonNegativeNumber);
  forestCommand->add_option("--out", forest.manifests, "Folder for the tiles' manifests")
      ->capture_default_str();
  forestCommand->add_flag("--gpu-instancing", forest.gpuInstancing,
                          "One EXT_mesh_gpu_instancing node per mesh of each distinct tree");
  forestCommand
      ->add_option("--view", forest.view,
                   "Picture: three-quarter (ray traced, raised oblique) or top (crown discs)")
      ->capture_default_str();
  forestCommand->add_option("--size", forest.size, "Picture's longer side in pixels")
      ->capture_default_str()
      ->check(CLI::Range(16, 16384));
  forestCommand->add_flag("--stats", forest.stats, "Print the placements and seconds as JSON");
  forestCommand->add_flag("--quiet", forest.quiet, "No progress line on stderr");
  forestCommand->add_flag("--sync", forest.sync,
                          "Sync the outputs and their folders to the disk before ending");

  bool json = false;
  CLI::App* params = cli.add_subcommand("params", "List every parameter of the generator");
  params->add_flag("--json", json, "As JSON");

  // Declared whether or not this program serves by itself, so a wrong option ends with EXIT_USAGE
  // before a separate serve program is started.
  app::ServerOptions serve;
  CLI::App* serveCommand =
      cli.add_subcommand("serve", "Serve the editor: the page and its API over HTTP");
  serveCommand
      ->add_option("--host", serve.host,
                   "Address to listen on (others than 127.0.0.1 "
                   "open the editor to the network)")
      ->capture_default_str();
  serveCommand->add_option("--port", serve.port, "Port to listen on; 0 picks a free one")
      ->capture_default_str()
      ->check(CLI::Range(0, 65535));
  serveCommand->add_option("--web", serve.web, "Folder of the built page")->capture_default_str();
  serveCommand->add_option("--presets", serve.presets, "Folder of the presets to offer")
      ->capture_default_str();

  try {
    cli.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // CLI11 reports a request for help as a ParseError with code 0; its exit() prints the help
    // text.
    if (e.get_exit_code() == 0) return cli.exit(e);  // --help
    // One line like every other error; CLI11 starts with the option when one is at fault.
    const std::string what = e.what();
    // A message that starts with its option, as "--size: ...", is printed as it is; one without,
    // as "A subcommand is required", gets "command line: " in front.
    std::fprintf(stderr, "sylvek: %s%s\n",
                 what.starts_with("-") ? "" : "command line: ", what.c_str());
    return app::EXIT_USAGE;
  }
  // Safe to take the first, as the parse has succeeded and exactly one subcommand is required.
  g_command = cli.get_subcommands().front()->get_name();
  // The command shows no icons: a module's start then loads no image library.
  host::SetModuleBitmapsWanted(false);
  // Batch is given the plug-in folder rather than an open session, and its handlers are installed
  // here because it returns before the ones below.
  if (*batchCommand) {
    batch.plugins = plugins;
    std::signal(SIGINT, Interrupt);
    std::signal(SIGTERM, Interrupt);
    return app::RunBatch(batch, &g_interrupted);
  }
#ifndef SYLVEK_SERVES_ITSELF
  // Passes on the raw arguments, not the parsed `serve`, and does so before a session is opened
  // here.
  if (*serveCommand) return app::RunServeProgram(argv);
#endif
  std::string error;
  // Opened after the parse, so help and usage errors need no working module. The session lives
  // until Run returns, and the commands below borrow it by reference.
  auto session = app::Session::Open(plugins, &error);
  if (!session) {
    std::fprintf(stderr, "sylvek: %s: %s\n", plugins.c_str(), error.c_str());
    return app::EXIT_MODULE;
  }
  if (*params) return app::RunParams(*session, json);
#ifdef SYLVEK_SERVES_ITSELF
  if (*serveCommand) return app::RunServe(*session, serve);
#endif
  // Installed only now: while the modules load, and for params, Ctrl-C keeps its default effect of
  // ending the process. From here on a signal only sets the flag, so a command has to look at it
  // to stop.
  std::signal(SIGINT, Interrupt);
  std::signal(SIGTERM, Interrupt);
  if (*forestCommand) return app::RunForest(forest, *session, &g_interrupted);
  // Nothing is left to do here after a build, so RunBuild may end the process itself. Code placed
  // after that call, or in the destructors of Run's locals, cannot count on being run.
  request.exitWhenWritten = true;
  return app::RunBuild(request, *session, &g_interrupted);
}

}  // namespace
