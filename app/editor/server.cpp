// `sylvek serve`: the HTTP server's routes, the page's files, starting and stopping.
#include "app/editor/server.h"

#include <httplib.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <sstream>
#include <system_error>
#include <thread>

#include "app/editor/answers.h"
#include "app/editor/api.h"
#include "app/editor/connection.h"
#include "app/editor/connections.h"
#include "app/editor/private_folder.h"
#include "app/editor/request_head.h"
#include "host/files.h"

namespace app {
namespace {

namespace fs = std::filesystem;

// How long requests being answered have to end once the server stops.
constexpr std::chrono::milliseconds STOP_GRACE{500};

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

// The library's server with each connection served by ServeConnection, not by its own loop.
class Engine final : public httplib::Server {
 public:
  Engine(std::function<void(int fd)> serve, const std::atomic<bool>& stopping)
      : serve_(std::move(serve)), stopping_(stopping) {}
  bool ProcessRequest(httplib::Stream& stream, bool closeAfter, bool& closed,
                      const std::function<void(httplib::Request&)>& onHead) {
    return process_request(stream, closeAfter, closed, onHead);
  }
  // The library listens with a backlog of 5: connections that come together beyond it wait a
  // second for their retry. Listening again on the bound socket sets the backlog.
  void SetBacklog(int connections) { ::listen(svr_sock_, connections); }

 private:
  bool process_and_close_socket(socket_t sock) override {
    serve_(sock);
    CloseConnection(sock, &stopping_);
    return true;
  }
  std::function<void(int)> serve_;
  const std::atomic<bool>& stopping_;
};

// Sets SO_REUSEADDR (a port left in TIME_WAIT by a server that just stopped can be had again)
// where the library would set SO_REUSEPORT, with which a second server would share the port.
void ListeningSocketOptions(socket_t sock) {
  int yes = 1;
  setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
}

std::string ListenProblem(const std::string& host, int port, int error) {
  std::string problem = "cannot listen on " + HostInUrl(host) + ":" + std::to_string(port);
  if (error == EADDRINUSE) return problem + ": another program listens there";
  if (error == EADDRNOTAVAIL) return problem + ": not an address of this machine";
  return problem + " (in use, or not an address of this machine)";
}

// A request that the head check refused carries its answer here to the routing, which runs
// before the body is read. No client can send this name: a header name holds no colon.
constexpr const char* REFUSAL_HEADER = "sylvek:refusal";

class HttpServer final : public Server {
 public:
  HttpServer(const Session& session, const ServerOptions& options,
             std::unique_ptr<PrivateFolder> folder)
      : options_(options),
        folder_(std::move(folder)),
        api_(session, options, *folder_),
        connections_(options.connectionsPerClient, options.connections),
        http_([this](int fd) { ServeSocket(fd); }, stopping_) {
    rules_.request = options.requestTime;
    rules_.idle = options.idleTime;
    rules_.stopping = &stopping_;
    Route();
  }
  ~HttpServer() override { Stop(); }

  bool Listen(std::string* error) {
    http_.set_socket_options(ListeningSocketOptions);
    errno = 0;
    if (options_.port == 0) {
      port_ = http_.bind_to_any_port(options_.host);
    } else if (http_.bind_to_port(options_.host, options_.port)) {
      port_ = options_.port;
    }
    if (port_ <= 0) {
      *error = ListenProblem(options_.host, options_.port, errno);
      return false;
    }
    http_.SetBacklog(static_cast<int>(std::min<size_t>(options_.connections, SOMAXCONN)));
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
    stopping_ = true;
    api_.CancelAll();
    connections_.CloseAll(STOP_GRACE);
    http_.stop();
    // The library's loop ends once it has joined every connection's thread.
    if (thread_.joinable()) thread_.join();
    api_.StopBuilds();
  }

 private:
  void Route() {
    // A body is read whole before its handler runs; the head check holds each to its limit.
    http_.set_payload_max_length(std::max(options_.uploadBodyLimit, options_.buildBodyLimit));
    http_.set_keep_alive_timeout(std::chrono::ceil<std::chrono::seconds>(rules_.idle).count());
    http_.set_keep_alive_max_count(rules_.maxRequests);
    http_.new_task_queue = [] { return new ConnectionThreads(); };
    using Request = const httplib::Request&;
    using Response = httplib::Response&;
    http_.set_pre_routing_handler([](Request q, Response a) { return AnswerRefusal(q, a); });
    // A client that waits for leave to send its body gets the refusal instead. The library
    // writes that answer without its length, which is given here.
    http_.set_expect_100_continue_handler([](Request q, Response a) {
      if (AnswerRefusal(q, a) == httplib::Server::HandlerResponse::Unhandled) return 100;
      a.set_header("Content-Length", std::to_string(a.body.size()));
      return a.status;
    });
    http_.Get("/api/parameters", [this](Request q, Response a) { api_.Parameters(q, a); });
    http_.Get("/api/presets", [this](Request q, Response a) { api_.Presets(q, a); });
    http_.Post("/api/leaves", [this](Request q, Response a) { api_.Upload(q, a); });
    http_.Post("/api/build", [this](Request q, Response a) { api_.Build(q, a); });
    http_.Post("/api/export", [this](Request q, Response a) { api_.Export(q, a); });
    http_.Post("/api/sizes", [this](Request q, Response a) { api_.Sizes(q, a); });
    http_.Post("/api/stop", [this](Request q, Response a) { api_.Stop(q, a); });
    http_.Get(".*", [this](Request q, Response a) { ServePage(q, a); });
    http_.set_error_handler(httplib::Server::HandlerWithResponse(
        [this](Request q, Response a) { return ErrorBody(q, a); }));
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

  // A connection's thread: refused at once over the limits, else served until it ends.
  void ServeSocket(int fd) {
    if (ConnectionThreads::OnCallersThread()) {
      return WriteRefusal(fd, HTTP_UNAVAILABLE, "the server cannot start a thread for it");
    }
    std::string reason;
    const auto slot = connections_.Open(fd, PeerAddress(fd), &reason);
    if (!slot) return WriteRefusal(fd, HTTP_UNAVAILABLE, reason);
    ServeConnection(
        fd, rules_,
        [this](httplib::Stream& stream, bool closeAfter, bool& closed,
               const std::function<void(httplib::Request&)>& onHead) {
          return http_.ProcessRequest(stream, closeAfter, closed, onHead);
        },
        [this](httplib::Request& request) { return CheckHead(request); });
  }

  // Refuses what the head check finds, and reads every body as bytes whatever its type: the
  // library would parse a form (refusing one over 8 KiB) or a multipart body instead. False
  // when the connection must close after the answer: a refused request's body is not read, and
  // a chunked one may not have been read whole.
  bool CheckHead(httplib::Request& request) const {
    request.headers.erase(REFUSAL_HEADER);
    request.headers.erase("Content-Type");
    const HeadProblem problem = CheckRequestHead(request, options_);
    if (problem.status != 0) {
      request.headers.emplace(REFUSAL_HEADER,
                              std::to_string(problem.status) + " " + problem.reason);
    } else if (!request.has_header("Transfer-Encoding")) {
      return true;
    }
    // The answer says so.
    request.headers.erase("Connection");
    request.headers.emplace("Connection", "close");
    return false;
  }

  static httplib::Server::HandlerResponse AnswerRefusal(const httplib::Request& request,
                                                        httplib::Response& response) {
    if (!request.has_header(REFUSAL_HEADER)) return httplib::Server::HandlerResponse::Unhandled;
    const std::string refusal = request.get_header_value(REFUSAL_HEADER);
    const size_t space = refusal.find(' ');
    AnswerError(response, std::atoi(refusal.substr(0, space).c_str()), refusal.substr(space + 1));
    return httplib::Server::HandlerResponse::Handled;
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
  httplib::Server::HandlerResponse ErrorBody(const httplib::Request& request,
                                             httplib::Response& response) const {
    if (!response.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
    std::string reason = "the request was refused (" + std::to_string(response.status) + ")";
    if (response.status == HTTP_TOO_LARGE) {
      reason = OverLimitReason(BodyLimit(options_, request.path));
    } else if (response.status == HTTP_NOT_FOUND || response.status == 405) {
      reason = "no such address, or not for this method";
    }
    AnswerError(response, response.status, reason);
    return httplib::Server::HandlerResponse::Handled;
  }

  ServerOptions options_;
  std::unique_ptr<PrivateFolder> folder_;
  EditorApi api_;
  ConnectionRules rules_;
  std::atomic<bool> stopping_{false};
  Connections connections_;
  Engine http_;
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
