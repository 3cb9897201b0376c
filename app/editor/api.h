// The editor server's API handlers (routes and formats in server.h): parameters, presets, leaf
// uploads, builds and exports, each build made by TreeBuild like the command's.
#pragma once

#include <httplib.h>

#include <atomic>
#include <string>

#include "app/editor/client_builds.h"
#include "app/editor/uploads.h"
#include "app/editor/private_folder.h"
#include "app/editor/server.h"
#include "app/core/session.h"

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

  // Cancels every build in progress; later ones answer at once.
  void CancelAll();

 private:
  struct TreeRequest;
  bool ParseTreeRequest(const httplib::Request& request, TreeRequest* tree,
                        httplib::Response& response) const;

  const Session& session_;
  ServerOptions options_;
  PrivateFolder& folder_;
  LeafUploads uploads_;
  ClientBuilds clients_;
  std::atomic<bool> stopping_{false};
  std::string parameters_;  // the answer of /api/parameters, made once
};

// "the request body is over the limit of 1 MiB".
std::string OverLimitReason(size_t limit);
// Answers {"error": reason} with `status`.
void AnswerError(httplib::Response& response, int status, const std::string& reason);

}  // namespace app
