// `sylvek serve`: the editor's HTTP server. It serves the built page and an API that lists the
// generator's parameters and the presets, takes leaf mesh uploads, and builds trees as glb
// (and every export format), each build the way `sylvek build` does it.
//
//   GET  /, /<file>             the page's files from `web`; 404 for anything outside it
//   GET  /api/parameters        {"groups": [{"name","label"}...], "parameters": [{...}...]}
//   GET  /api/presets           {"presets": [{"name": "oak", "preset": {...}}...]}
//   POST /api/leaves            a mesh file's bytes, header X-Sylvek-Filename
//                               -> {"id": "upload-3", "name": "leaf.obj", "polygons": N}
//   POST /api/build             {"client": "...", "sequence": N, "preset": {...}} -> the glb,
//                               headers X-Sylvek-Sequence, X-Sylvek-Stats, X-Sylvek-Enabled
//   POST /api/export?format=glb|gltf|obj|mtl|json|png[&view=...&size=...]  -> the file
//   POST /api/sizes[?unit=...]  the build's body -> {"bytes": {"glb": N, ...}, "seconds":
//                               {"build", "measure"}}: each download's size but the picture's,
//                               counted as written, no file made
// Errors are {"error": "<reason>"}: 400 a request the command would refuse as well (or one that
// breaks HTTP's rules: text that is not UTF-8, two lengths), 404, 408 a request that did not
// arrive whole in time, 409 a build superseded by a newer one of its client, 413 a body over the
// limit, 422 a tree the module refused, 431 a head over 64 KiB, 500 the unexpected, 503 too many
// connections of one client or builds waiting, or the server stopping.
//
// Each connection has a thread of its own; requests on one connection (pipelined ones too) are
// answered in order. Builds run one at a time on a thread of their own, in the order they came.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "app/core/install_paths.h"
#include "app/core/session.h"

namespace app {

struct ServerOptions {
  std::string host = "127.0.0.1";
  int port = 8080;  // 0: any free port
  std::filesystem::path web = DefaultWebFolder();
  std::filesystem::path presets = DefaultPresetsFolder();
  size_t buildBodyLimit = size_t{1} << 20;    // bytes of a build or export request
  size_t uploadBodyLimit = size_t{32} << 20;  // bytes of a leaf upload
  size_t keptUploads = 16;                    // the oldest upload goes beyond this
  int previewMaxSize = 2048;                  // pixels of an exported png, per side
  // A request (its line, headers and body) must arrive whole within this of its start.
  std::chrono::milliseconds requestTime{5000};
  std::chrono::milliseconds idleTime{5000};  // an idle connection is closed after this
  size_t connectionsPerClient = 64;          // open connections of one client address
  size_t connections = 512;                  // open connections in all
  size_t waitingBuilds = 256;                // builds waiting for the one that runs
  // A view's .glb whose export takes up to this many bytes is made in memory, a larger one
  // through a file.
  double viewGlbInMemory = 1024.0 * 1024 * 1024;
  // Called on a build's thread right before the module builds, with the request's sequence
  // and cancel flag; tests hold a build with it until it is superseded.
  std::function<void(int64_t sequence, const std::atomic<bool>& cancel)> beforeBuild;
};

class Server {
 public:
  virtual ~Server() = default;
  // The port it listens on (the one picked for port 0).
  virtual int port() const = 0;
  // "http://<host>:<port>/", the address to open.
  virtual std::string url() const = 0;
  // Stops listening and cancels the builds in progress; requests being answered get half a
  // second to end, then every connection is cut, whatever its client does. The private folder
  // (uploads) is removed when the server is destroyed. Idempotent.
  virtual void Stop() = 0;
};

// Binds and starts serving on threads of its own; null with the reason when the address cannot
// be had or the private folder cannot be made. The session must outlive the server.
std::unique_ptr<Server> StartServer(const Session& session, const ServerOptions& options,
                                    std::string* error);

}  // namespace app
