// `sylvek serve`: the HTTP server's routes, the page's files, starting and stopping.
#include "app/editor/server.h"

#include <httplib.h>

#include <algorithm>
#include <mutex>
#include <sstream>
#include <system_error>
#include <thread>

#include "app/editor/api.h"
#include "app/editor/private_folder.h"
#include "host/files.h"

namespace app {
namespace {

namespace fs = std::filesystem;

constexpr int HTTP_NOT_FOUND = 404;
constexpr int HTTP_INTERNAL = 500;
constexpr time_t KEEP_ALIVE_SECONDS = 2;

struct ContentType {
  const char* extension;
  const char* type;
};
constexpr ContentType CONTENT_TYPES[] = {
    {".html", "text/html; charset=utf-8"},
    {".js", "text/javascript; charset=utf-8"},
    {".mjs", "text/javascript; charset=utf-8"},
    {".css", "text/css; charset=utf-8"},
    {".json", "application/json"},
    {".svg", "image/svg+xml"},
    {".png", "image/png"},
    {".jpg", "image/jpeg"},
    {".ico", "image/x-icon"},
    {".wasm", "application/wasm"},
    {".glb", "model/gltf-binary"},
    {".woff2", "font/woff2"},
    {".map", "application/json"},
};

const char* ContentTypeOf(const fs::path& file) {
  const std::string extension = file.extension().string();
  for (const ContentType& c : CONTENT_TYPES) {
    if (extension == c.extension) return c.type;
  }
  return "application/octet-stream";
}

// The file of `web` a request path names, or empty when it names none: a path with a ".."
// part, or one that leaves the folder through a link, names nothing.
fs::path PageFile(const fs::path& web, const std::string& requestPath) {
  if (requestPath.empty() || requestPath[0] != '/' || requestPath.find('\0') != std::string::npos) {
    return {};
  }
  fs::path relative = fs::path(requestPath.substr(1));
  if (requestPath.back() == '/') relative /= "index.html";
  for (const fs::path& part : relative) {
    if (part == "..") return {};
  }
  std::error_code ec;
  const fs::path root = fs::canonical(web, ec);
  if (ec) return {};
  const fs::path file = fs::canonical(root / relative, ec);
  if (ec || !fs::is_regular_file(file, ec)) return {};
  const auto [rootEnd, fileAt] = std::mismatch(root.begin(), root.end(), file.begin(), file.end());
  return rootEnd == root.end() ? file : fs::path();
}

std::string HostInUrl(const std::string& host) {
  return host.find(':') != std::string::npos ? "[" + host + "]" : host;
}

class HttpServer final : public Server {
 public:
  HttpServer(const Session& session, const ServerOptions& options,
             std::unique_ptr<PrivateFolder> folder)
      : options_(options), folder_(std::move(folder)), api_(session, options, *folder_) {
    Route();
  }
  ~HttpServer() override { Stop(); }

  bool Listen(std::string* error) {
    if (options_.port == 0) {
      port_ = http_.bind_to_any_port(options_.host);
    } else if (http_.bind_to_port(options_.host, options_.port)) {
      port_ = options_.port;
    }
    if (port_ <= 0) {
      *error = "cannot listen on " + HostInUrl(options_.host) + ":" +
               std::to_string(options_.port) + " (in use, or not an address of this machine)";
      return false;
    }
    try {
      thread_ = std::thread([this] {
        http_.listen_after_bind();
        listenEnded_ = true;
      });
    } catch (const std::system_error& e) {
      *error = std::string("cannot start the server's thread: ") + e.what();
      return false;
    }
    // The library's stop does nothing until it runs, so Stop must not come before that.
    while (!http_.is_running() && !listenEnded_) std::this_thread::yield();
    return true;
  }

  int port() const override { return port_; }
  std::string url() const override {
    return "http://" + HostInUrl(options_.host) + ":" + std::to_string(port_) + "/";
  }

  void Stop() override {
    std::lock_guard lock(stopLock_);
    api_.CancelAll();
    http_.stop();
    if (thread_.joinable()) thread_.join();
  }

 private:
  void Route() {
    // A body is read whole before its handler runs; the handlers hold builds to their smaller
    // limit.
    http_.set_payload_max_length(std::max(options_.uploadBodyLimit, options_.buildBodyLimit));
    // Idle connections keep a thread each until this runs out, and Stop waits for them.
    http_.set_keep_alive_timeout(KEEP_ALIVE_SECONDS);
    using Request = const httplib::Request&;
    using Response = httplib::Response&;
    http_.Get("/api/parameters", [this](Request q, Response a) { api_.Parameters(q, a); });
    http_.Get("/api/presets", [this](Request q, Response a) { api_.Presets(q, a); });
    http_.Post("/api/leaves", [this](Request q, Response a) { api_.Upload(q, a); });
    http_.Post("/api/build", [this](Request q, Response a) { api_.Build(q, a); });
    http_.Post("/api/export", [this](Request q, Response a) { api_.Export(q, a); });
    http_.Get(".*", [this](Request q, Response a) { ServePage(q, a); });
    http_.set_error_handler(
        httplib::Server::HandlerWithResponse([this](Request, Response a) { return ErrorBody(a); }));
    http_.set_exception_handler([](Request, Response a, std::exception_ptr thrown) {
      std::string what = "an unexpected failure";
      try {
        std::rethrow_exception(thrown);
      } catch (const std::exception& e) {
        what += std::string(": ") + e.what();
      } catch (...) {
      }
      AnswerError(a, HTTP_INTERNAL, what);
    });
  }

  void ServePage(const httplib::Request& request, httplib::Response& response) const {
    const fs::path file =
        request.path.starts_with("/api/") ? fs::path() : PageFile(options_.web, request.path);
    if (file.empty()) return AnswerError(response, HTTP_NOT_FOUND, "no such page: " + request.path);
    std::string bytes, error;
    if (!host::ReadFile(file, &bytes, &error)) {
      return AnswerError(response, HTTP_INTERNAL, request.path + ": " + error);
    }
    response.set_content(std::move(bytes), ContentTypeOf(file));
  }

  // The library's own refusals (no route, a body over the limit, a broken request) get a
  // reason too; answers of the handlers keep theirs.
  httplib::Server::HandlerResponse ErrorBody(httplib::Response& response) const {
    if (!response.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
    std::string reason = "the request was refused (" + std::to_string(response.status) + ")";
    if (response.status == 413) {
      reason = OverLimitReason(std::max(options_.uploadBodyLimit, options_.buildBodyLimit));
    } else if (response.status == HTTP_NOT_FOUND || response.status == 405) {
      reason = "no such address, or not for this method";
    }
    AnswerError(response, response.status, reason);
    return httplib::Server::HandlerResponse::Handled;
  }

  ServerOptions options_;
  std::unique_ptr<PrivateFolder> folder_;
  EditorApi api_;
  httplib::Server http_;
  int port_ = 0;
  std::thread thread_;
  std::atomic<bool> listenEnded_{false};
  std::mutex stopLock_;
};

}  // namespace

std::unique_ptr<Server> StartServer(const Session& session, const ServerOptions& options,
                                    std::string* error) {
  auto folder = PrivateFolder::Create("serve", error);
  if (!folder) return nullptr;
  auto server = std::make_unique<HttpServer>(session, options, std::move(folder));
  if (!server->Listen(error)) return nullptr;
  return server;
}

}  // namespace app
