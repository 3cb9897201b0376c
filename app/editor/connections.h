// The editor server's open connections: a thread each, so that slow clients hold only their
// own, at most so many per client address and in all, and a way to end them all at once.
#pragma once

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

namespace app {

class Connections {
 public:
  // A connection's place, given back when it goes.
  class Slot {
   public:
    ~Slot();
    Slot(const Slot&) = delete;
    Slot& operator=(const Slot&) = delete;

   private:
    friend class Connections;
    Slot(Connections& owner, int fd, std::string address)
        : owner_(owner), fd_(fd), address_(std::move(address)) {}
    Connections& owner_;
    int fd_;
    std::string address_;
  };

  Connections(size_t perAddress, size_t total) : perAddress_(perAddress), total_(total) {}

  // Takes a place for socket `fd` of a client at `address`; null with the reason when that
  // address already holds `perAddress` connections, the server `total`, or it stops.
  std::unique_ptr<Slot> Open(int fd, const std::string& address, std::string* reason);

  // Refuses new connections, waits until the open ones have closed or `grace` has passed, then
  // shuts the sockets of the rest down so that their reads and writes fail at once.
  void CloseAll(std::chrono::milliseconds grace);

 private:
  void Close(int fd, const std::string& address);

  const size_t perAddress_, total_;
  std::mutex lock_;
  std::condition_variable closed_;
  std::map<std::string, size_t> byAddress_;
  std::set<int> open_;
  bool stopping_ = false;
};

// The library's task queue with a thread for each task (a connection), where its own pool has
// a fixed few that slow clients can take all of.
class ConnectionThreads final : public httplib::TaskQueue {
 public:
  ~ConnectionThreads() override { shutdown(); }
  // Runs `task` on a new thread; when none can be made it runs on the caller's thread, which
  // OnCallersThread() then tells the task, so that it can refuse at once instead.
  void enqueue(std::function<void()> task) override;
  // Waits for every task to end.
  void shutdown() override;
  static bool OnCallersThread();

 private:
  struct Worker {
    std::thread thread;
    bool done = false;  // under lock_
  };
  void JoinFinished();

  std::mutex lock_;
  std::list<Worker> workers_;
};

}  // namespace app
