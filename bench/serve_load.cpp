// The editor server under load: the worst time GET /api/parameters takes while 64 clients ask
// for 50 builds of the oak each, and while 200 slow connections trickle a byte a second. Prints
// each as "goal: measured (target)". The loads come from other loopback addresses than the probe,
// as they would from other machines; each address stays within the server's connections per client.
#include <poll.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/core/install_paths.h"
#include "app/core/session.h"
#include "app/editor/server.h"
#include "host/files.h"
#include "tests/editor/raw_client.h"  // the tests' client over a bare socket

namespace {

using Clock = std::chrono::steady_clock;
using serve::testing::RawClient;
using namespace std::chrono_literals;

constexpr int BUILD_CLIENTS = 64;
constexpr int BUILDS_EACH = 50;
constexpr int SLOW_CONNECTIONS = 200;
constexpr auto SLOW_TIME = 12s;
constexpr int LOAD_ADDRESSES = 8;  // 127.0.0.2 to 127.0.0.9
constexpr auto PROBE_EVERY = 50ms;

std::string LoadAddress(int i) {
  return "127.0.0." + std::to_string(2 + i % LOAD_ADDRESSES);
}

// A build of `preset` (the page's request), as client `client`'s `sequence`th.
std::string BuildRequest(const std::string& preset, int client, int sequence) {
  const std::string body = "{\"client\": \"c" + std::to_string(client) +
                           "\", \"sequence\": " + std::to_string(sequence) +
                           ", \"preset\": " + preset + "}";
  return "POST /api/build HTTP/1.1\r\nHost: bench\r\nContent-Type: application/json\r\n"
         "Content-Length: " +
         std::to_string(body.size()) + "\r\n\r\n" + body;
}

// Asks for the parameters on a new connection from 127.0.0.1 until `done`; the worst time
// from connecting to the whole answer, and how many went unanswered.
class Probe {
 public:
  explicit Probe(int port) : port_(port) {
    thread_ = std::thread([this] {
      while (!done_) {
        const auto start = Clock::now();
        RawClient client(port_);
        client.Send("GET /api/parameters HTTP/1.1\r\nHost: bench\r\nConnection: close\r\n\r\n");
        const auto answer = client.Read(10s);
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        worst_ = std::max(worst_.load(), seconds);
        ++asked_;
        if (!answer || answer->status != 200) ++unanswered_;
        std::this_thread::sleep_for(PROBE_EVERY);
      }
    });
  }
  void Finish() {
    done_ = true;
    thread_.join();
  }
  double worst() const { return worst_; }
  int asked() const { return asked_; }
  int unanswered() const { return unanswered_; }

 private:
  int port_;
  std::atomic<bool> done_{false};
  std::atomic<double> worst_{0};
  std::atomic<int> asked_{0}, unanswered_{0};
  std::thread thread_;
};

void Report(const char* load, const Probe& probe) {
  std::printf("worst GET /api/parameters under %s: %.3f s (< 1 s), %d asked, %d unanswered\n", load,
              probe.worst(), probe.asked(), probe.unanswered());
}

void BuildLoad(int port, const std::string& preset) {
  std::mutex lock;
  std::map<int, int> statuses;
  Probe probe(port);
  const auto start = Clock::now();
  std::vector<std::thread> clients;
  for (int c = 0; c < BUILD_CLIENTS; ++c) {
    clients.emplace_back([&, c] {
      const std::string from = LoadAddress(c);
      auto client = std::make_unique<RawClient>(port, from.c_str());
      for (int sequence = 1; sequence <= BUILDS_EACH; ++sequence) {
        client->Send(BuildRequest(preset, c, sequence));
        const auto answer = client->Read(60s);
        std::lock_guard guard(lock);
        ++statuses[answer ? answer->status : 0];
        if (!answer) client = std::make_unique<RawClient>(port, from.c_str());
      }
    });
  }
  for (std::thread& client : clients) client.join();
  probe.Finish();
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  Report("64 clients x 50 builds", probe);
  std::printf("  %d builds in %.1f s:", BUILD_CLIENTS * BUILDS_EACH, seconds);
  for (const auto& [status, count] : statuses) std::printf(" %d x %d", count, status);
  std::printf(" (0: no answer)\n");
}

// Keeps SLOW_CONNECTIONS requests open, a byte a second; one the server ends is opened again.
void SlowLoad(int port) {
  const std::string start = "GET /api/parameters HTTP/1.1\r\nHost: bench\r\nX-Slow: ";
  std::vector<std::unique_ptr<RawClient>> slow;
  for (int i = 0; i < SLOW_CONNECTIONS; ++i) {
    slow.push_back(std::make_unique<RawClient>(port, LoadAddress(i).c_str()));
    slow.back()->Send(start);
  }
  Probe probe(port);
  int reopened = 0;
  for (const auto until = Clock::now() + SLOW_TIME; Clock::now() < until;) {
    for (int i = 0; i < SLOW_CONNECTIONS; ++i) {
      if (slow[i]->Send("a") && !slow[i]->Read(0ms)) continue;
      slow[i] = std::make_unique<RawClient>(port, LoadAddress(i).c_str());
      slow[i]->Send(start);
      ++reopened;
    }
    std::this_thread::sleep_for(1s);
  }
  probe.Finish();
  Report("200 slow connections", probe);
  std::printf("  %d slow connections ended by the server and opened again\n", reopened);
}

}  // namespace

// sylvek-bench-serve [PORT]: a server of its own, or the one on 127.0.0.1:PORT.
int main(int argc, char** argv) {
  std::string error;
  std::unique_ptr<app::Session> session;
  std::unique_ptr<app::Server> server;
  int port = argc > 1 ? std::atoi(argv[1]) : 0;
  if (port == 0) {
    session = app::Session::Open(app::DefaultPluginsFolder(), &error);
    app::ServerOptions options;
    options.port = 0;
    if (session) server = app::StartServer(*session, options, &error);
    if (!server) {
      std::fprintf(stderr, "sylvek-bench-serve: %s\n", error.c_str());
      return 1;
    }
    port = server->port();
  }
  std::string preset;
  const auto oak = app::DefaultPresetsFolder() / "oak.json";
  if (!host::ReadFile(oak, &preset, &error)) {
    std::fprintf(stderr, "sylvek-bench-serve: %s: %s\n", oak.c_str(), error.c_str());
    return 1;
  }
  BuildLoad(port, preset);
  SlowLoad(port);
  return 0;
}
