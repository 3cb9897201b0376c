// The editor server's HTTP against clients that break the rules or take their time: pipelined
// requests, heads it refuses, bodies of any type, slow and many connections, a second server on
// its port, and stopping whatever clients do.
#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include "tests/editor/raw_client.h"
#include "tests/editor/serve_fixture.h"

namespace serve::testing {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

std::string Get(const std::string& path, const std::string& headers = "") {
  return "GET " + path + " HTTP/1.1\r\nHost: test\r\n" + headers + "\r\n";
}

std::string Post(const std::string& path, const std::string& body,
                 const std::string& headers = "") {
  return "POST " + path +
         " HTTP/1.1\r\nHost: test\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" +
         headers + "\r\n" + body;
}

TEST(Http, PipelinedRequestsAreAnsweredInOrder) {
  Editor editor;
  RawClient client(editor.server().port());
  // All in one write: the server reads past the first request and must keep the rest.
  ASSERT_TRUE(client.Send(Get("/api/parameters") + Post("/api/build", BuildBody(SmallPreset())) +
                          Get("/nothing") + Get("/api/presets", "Connection: close\r\n")));
  const auto parameters = client.Read();
  ASSERT_TRUE(parameters);
  EXPECT_EQ(parameters->status, 200);
  EXPECT_TRUE(json::parse(parameters->body).contains("groups"));
  const auto built = client.Read();
  ASSERT_TRUE(built);
  EXPECT_EQ(built->status, 200) << built->body;
  EXPECT_EQ(built->body.substr(0, 4), "glTF");
  const auto missing = client.Read();
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->status, 404);
  const auto presets = client.Read();
  ASSERT_TRUE(presets);
  EXPECT_EQ(presets->status, 200);
  EXPECT_TRUE(json::parse(presets->body).contains("presets"));
  EXPECT_TRUE(client.ClosedByServer());
}

TEST(Http, HeadsThatBreakTheRulesAreRefusedAndTheConnectionCloses) {
  const std::string body = "{}";
  const struct {
    const char* name;
    std::string request;
    int status;
    const char* reason;  // a part of the answer's error
  } cases[] = {
      {"a path that is not UTF-8", Get("/caf\xE9.html"), 400, "the request's path is not UTF-8"},
      {"an escaped path that is not UTF-8", Get("/%ff%fe"), 400, "path is not UTF-8"},
      {"a query that is not UTF-8", Post("/api/export?format=%ff", body), 400,
       "the request's query is not UTF-8"},
      {"a header that is not UTF-8", Get("/api/parameters", "X-Note: caf\xE9\r\n"), 400,
       "header \"X-Note\" is not UTF-8"},
      {"an upload's name that is not UTF-8",
       Post("/api/leaves", "v 0 0 0\n", "X-Sylvek-Filename: leaf\xFF.obj\r\n"), 400,
       "header \"X-Sylvek-Filename\" is not UTF-8"},
      {"two lengths",
       "POST /api/build HTTP/1.1\r\nContent-Length: 2\r\nContent-Length: 2\r\n\r\n" + body, 400,
       "Content-Length is given twice"},
      {"a length that is no number", "POST /api/build HTTP/1.1\r\nContent-Length: 2x\r\n\r\n{}",
       400, "Content-Length \"2x\" is not a whole number of bytes"},
      {"a length and chunks",
       "POST /api/build HTTP/1.1\r\nContent-Length: 7\r\nTransfer-Encoding: chunked\r\n\r\n"
       "2\r\n{}\r\n0\r\n\r\n",
       400, "both Content-Length and Transfer-Encoding"},
      {"another coding", "POST /api/build HTTP/1.1\r\nTransfer-Encoding: gzip\r\n\r\n", 400,
       "the only Transfer-Encoding taken is chunked"},
      // Refused as soon as the head is read, the body never sent.
      {"a build over its limit", "POST /api/build HTTP/1.1\r\nContent-Length: 2000000\r\n\r\n", 413,
       "the request body is over the limit of 1 MiB"},
      {"an upload over its limit",
       "POST /api/leaves HTTP/1.1\r\nX-Sylvek-Filename: leaf.obj\r\nContent-Length: 40000000"
       "\r\n\r\n",
       413, "the request body is over the limit of 32 MiB"},
      // The answer comes instead of "100 Continue".
      {"an upload over its limit that waits to be let",
       "POST /api/leaves HTTP/1.1\r\nExpect: 100-continue\r\nContent-Length: 40000000\r\n\r\n", 413,
       "the request body is over the limit of 32 MiB"},
  };
  Editor editor;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RawClient client(editor.server().port());
    // A request after it that must not be read as one.
    ASSERT_TRUE(client.Send(c.request + Get("/api/parameters")));
    const auto answer = client.Read();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, c.status) << answer->body;
    EXPECT_EQ(answer->header("content-type"), "application/json");
    EXPECT_NE(answer->error().find(c.reason), std::string::npos) << answer->body;
    EXPECT_EQ(answer->header("connection"), "close");
    EXPECT_TRUE(client.ClosedByServer());
  }
}

TEST(Http, BodiesOfAnyTypeAreReadAsBytesUpToTheirLimit) {
  // curl sends its -d bodies as a form; the library would parse one and refuse it over 8 KiB.
  json preset = SmallPreset();
  const std::string build = BuildBody(preset) + std::string(20000, ' ');
  constexpr const char* LEAF =
      "v 0 0 0\nv 1 0 0\nv 1 2 0\nv 0 2 0\nvt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\n"
      "f 1/1 2/2 3/3\nf 1/1 3/3 4/4\n";
  const std::string leaf = LEAF + std::string(20000, '\n');
  Editor editor;
  for (const char* type : {"application/x-www-form-urlencoded", "multipart/form-data; boundary=x",
                           "text/plain", "application/json"}) {
    SCOPED_TRACE(type);
    const auto built = editor.Client().Post("/api/build", build, type);
    ASSERT_TRUE(built);
    EXPECT_EQ(built->status, 200) << built->body;
    const auto uploaded =
        editor.Client().Post("/api/leaves", {{"X-Sylvek-Filename", "leaf.obj"}}, leaf, type);
    ASSERT_TRUE(uploaded);
    EXPECT_EQ(uploaded->status, 200) << uploaded->body;
  }
  // A chunked body is read too, and the connection closes after it.
  RawClient client(editor.server().port());
  const std::string body = BuildBody(preset);
  ASSERT_TRUE(client.Send("POST /api/build HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n" +
                          (std::stringstream() << std::hex << body.size()).str() + "\r\n" + body +
                          "\r\n0\r\n\r\n"));
  const auto chunked = client.Read();
  ASSERT_TRUE(chunked);
  EXPECT_EQ(chunked->status, 200) << chunked->body;
  EXPECT_TRUE(client.ClosedByServer());
}

TEST(Http, ARequestMustArriveWholeInTime) {
  app::ServerOptions options;
  options.requestTime = 300ms;
  Editor editor(options);
  const struct {
    const char* name;
    std::string start;  // sent at once; the rest never comes
  } cases[] = {
      {"its line", "GET /api/para"},
      {"its headers", "GET /api/parameters HTTP/1.1\r\nHost: te"},
      {"its body", "POST /api/build HTTP/1.1\r\nContent-Length: 100\r\n\r\n{\"client\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RawClient client(editor.server().port());
    ASSERT_TRUE(client.Send(c.start));
    // A byte now and then does not make the request any longer to wait for.
    for (int i = 0; i < 5 && client.Send(" "); ++i) std::this_thread::sleep_for(100ms);
    const auto answer = client.Read();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 408);
    EXPECT_EQ(answer->error(), "the request did not arrive whole within 0.3 s");
    EXPECT_TRUE(client.ClosedByServer());
  }
}

TEST(Http, TheIdleTimeRunsFromWhenTheClientHasTheAnswer) {
  app::ServerOptions options;
  options.idleTime = 200ms;
  Editor editor(options);
  // A few KB at a time: the end of the answer waits in the server's queue for far longer than
  // 200 ms.
  RawClient client(editor.server().port(), 8192, 5ms);
  nlohmann::json preset = SmallPreset();
  preset["parameters"]["BRANCH_LEVELS"] = 4;
  ASSERT_TRUE(client.Send(Post("/api/build?stream=view", BuildBody(preset))));
  const auto first = client.Read();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->status, 200) << first->body;
  ASSERT_GT(first->body.size(), 100000u) << "too small an answer to take long";
  ASSERT_TRUE(client.Send(Get("/api/parameters")));
  const auto second = client.Read();
  ASSERT_TRUE(second) << "the connection was closed while the client was still reading";
  EXPECT_EQ(second->status, 200);
  // Idle once it has all, the connection ends.
  EXPECT_TRUE(client.ClosedByServer(2s));
}

TEST(Http, AHeadOverTheLimitIsRefused) {
  Editor editor;
  RawClient client(editor.server().port());
  ASSERT_TRUE(client.Send(Get("/api/parameters", "X-Long: " + std::string(70000, 'a') + "\r\n")));
  const auto answer = client.Read();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 431);
  EXPECT_EQ(answer->error(), "the request's line and headers are over 64 KiB");
  EXPECT_TRUE(client.ClosedByServer());
}

// Slow clients from several addresses, each with a request it never ends: a byte a second,
// within the library's timeouts of old, until they go.
class SlowClients {
 public:
  SlowClients(int port, size_t count) {
    for (size_t i = 0; i < count; ++i) {
      const std::string from = "127.0.0." + std::to_string(10 + i % 8);
      clients_.push_back(std::make_unique<RawClient>(port, from.c_str()));
      EXPECT_TRUE(clients_.back()->Send("GET /api/parameters HTTP/1.1\r\nX-Slow: ")) << from;
    }
    trickler_ = std::thread([this] {
      while (!done_.load()) {
        for (auto& client : clients_) client->Send("a");
        done_.wait_for(1s);
      }
    });
  }
  ~SlowClients() {
    done_.stop();
    trickler_.join();
  }

 private:
  // A flag to wait on with a time limit.
  struct Done {
    std::mutex lock;
    std::condition_variable changed;
    bool set = false;
    bool load() {
      std::lock_guard guard(lock);
      return set;
    }
    void wait_for(std::chrono::milliseconds time) {
      std::unique_lock guard(lock);
      changed.wait_for(guard, time, [this] { return set; });
    }
    void stop() {
      std::lock_guard guard(lock);
      set = true;
      changed.notify_all();
    }
  };
  std::vector<std::unique_ptr<RawClient>> clients_;
  Done done_;
  std::thread trickler_;
};

TEST(Http, SlowClientsHoldNoOneElseUp) {
  app::ServerOptions options;
  options.requestTime = 60s;
  Editor editor(options);
  // More than the library's own pool had threads, which they used to take all of.
  const SlowClients slow(editor.server().port(), 2 * std::thread::hardware_concurrency() + 8);
  auto client = editor.Client();
  client.set_read_timeout(20s);  // far less than the slow ones hold out
  const auto answer = client.Get("/api/parameters");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 200);
}

TEST(Http, BuildsThatWaitHoldNoOneElseUp) {
  // Every build is held until the flag is set: the first on the build thread, the others
  // queued behind it, each on its connection's thread.
  std::atomic<bool> release{false};
  app::ServerOptions options;
  options.beforeBuild = [&](int64_t, const std::atomic<bool>&) { release.wait(false); };
  Editor editor(options);
  const int port = editor.server().port();
  const size_t count = 2 * std::thread::hardware_concurrency() + 8;
  std::vector<std::unique_ptr<RawClient>> builders;
  for (size_t i = 0; i < count; ++i) {
    const std::string from = "127.0.0." + std::to_string(10 + i % 8);
    builders.push_back(std::make_unique<RawClient>(port, from.c_str()));
    ASSERT_TRUE(builders.back()->Send(
        Post("/api/build", BuildBody(SmallPreset(), "c" + std::to_string(i)))));
  }
  auto client = editor.Client();
  client.set_read_timeout(20s);
  const auto answer = client.Get("/api/parameters");
  release = true;
  release.notify_all();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 200);
  for (auto& builder : builders) {
    const auto built = builder->Read(60s);
    ASSERT_TRUE(built);
    EXPECT_EQ(built->status, 200) << built->body;
  }
}

TEST(Http, EachClientAddressHasItsNumberOfConnections) {
  app::ServerOptions options;
  options.connectionsPerClient = 3;
  Editor editor(options);
  const int port = editor.server().port();
  // Three connections, each answered once (so it holds its place) and kept open.
  std::vector<std::unique_ptr<RawClient>> held;
  for (int i = 0; i < 3; ++i) {
    held.push_back(std::make_unique<RawClient>(port, "127.0.0.3"));
    ASSERT_TRUE(held.back()->Send(Get("/api/parameters")));
    const auto answer = held.back()->Read();
    ASSERT_TRUE(answer);
    ASSERT_EQ(answer->status, 200);
  }
  RawClient fourth(port, "127.0.0.3");
  fourth.Send(Get("/api/parameters"));
  const auto refused = fourth.Read();
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 503);
  EXPECT_EQ(refused->error(), "127.0.0.3 has 3 connections open, the most one client may");
  RawClient other(port, "127.0.0.4");
  ASSERT_TRUE(other.Send(Get("/api/parameters")));
  const auto answered = other.Read();
  ASSERT_TRUE(answered);
  EXPECT_EQ(answered->status, 200);
  // A connection that ends gives its place back.
  held.front()->Close();
  bool servedAgain = false;
  for (int attempt = 0; attempt < 100 && !servedAgain; ++attempt) {
    RawClient again(port, "127.0.0.3");
    again.Send(Get("/api/parameters"));
    const auto answer = again.Read();
    servedAgain = answer && answer->status == 200;
    if (!servedAgain) std::this_thread::sleep_for(20ms);
  }
  EXPECT_TRUE(servedAgain);
}

TEST(Http, ASecondServerCannotListenOnThePort) {
  Editor first;
  app::ServerOptions options;
  options.host = "127.0.0.1";
  options.port = first.server().port();
  options.web = PageFolder();
  std::string error;
  EXPECT_EQ(app::StartServer(TheSession(), options, &error), nullptr);
  EXPECT_EQ(error, "cannot listen on 127.0.0.1:" + std::to_string(options.port) +
                       ": another program listens there");
}

TEST(Http, StopEndsWhateverClientsDo) {
  auto editor = std::make_unique<Editor>();
  const int port = editor->server().port();
  std::atomic<bool> started{false}, finished{false};
  // A byte every 100 ms for 20 s, each within the library's timeouts of old.
  std::thread trickler = StartTrickler(port, started, finished);
  RawClient idle(port);  // says nothing
  RawClient kept(port);  // keeps its connection open after an answer
  ASSERT_TRUE(kept.Send(Get("/api/parameters")));
  ASSERT_TRUE(kept.Read());
  while (!started) std::this_thread::yield();
  editor->server().Stop();
  EXPECT_FALSE(finished) << "Stop waited for the slow client";
  EXPECT_TRUE(idle.Closes());
  EXPECT_TRUE(kept.ClosedByServer());
  editor.reset();
  trickler.join();
  EXPECT_FALSE(finished) << "the slow client's connection was not cut";
}

}  // namespace
}  // namespace serve::testing
