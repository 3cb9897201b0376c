// The editor server's API handlers (routes and formats in server.h): parameters, presets, leaf
// uploads, builds and exports, each build made by TreeBuild like the command's.
#pragma once

#include <httplib.h>

#include <atomic>
#include <functional>
#include <string>

#include "app/core/session.h"
#include "app/editor/answers.h"
#include "app/editor/build_queue.h"
#include "app/editor/client_builds.h"
#include "app/editor/private_folder.h"
#include "app/editor/server.h"
#include "app/editor/uploads.h"

namespace app {

class EditorApi {
 public:
  // `session` and `folder` must outlive the API.
  EditorApi(const Session& session, const ServerOptions& options, PrivateFolder& folder);

  void Parameters(const httplib::Request& request, httplib::Response& response) const;
  void Presets(const httplib::Request& request, httplib::Response& response) const;
  void Upload(const httplib::Request& request, httplib::Response& response);
  void Build(const httplib::Request& request, httplib::Response& response);
  void Export(const httplib::Request& request, httplib::Response& response);
  // The byte size of each download of a setting, written into counters: one build and the
  // writers' work, no file.
  void Sizes(const httplib::Request& request, httplib::Response& response);
  // Cancels the running build of the client named in the body ({"client": "..."}).
  void Stop(const httplib::Request& request, httplib::Response& response);

  // Cancels every build in progress; later ones answer at once.
  void CancelAll();
  // Ends the build thread once its build has ended; call after CancelAll.
  void StopBuilds();

 private:
  struct TreeRequest;
  bool ParseTreeRequest(const httplib::Request& request, TreeRequest* tree,
                        httplib::Response& response) const;
  // Runs `job` on the build thread; false when it did not run, answered.
  bool RunBuild(const std::function<void()>& job, const std::atomic<bool>& cancel,
                httplib::Response& response);

  const Session& session_;
  ServerOptions options_;
  PrivateFolder& folder_;
  LeafUploads uploads_;
  ClientBuilds clients_;
  BuildQueue builds_;
  std::atomic<bool> stopping_{false};
  std::string parameters_;  // the answer of /api/parameters, made once
};

}  // namespace app
