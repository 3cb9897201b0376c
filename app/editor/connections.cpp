// The editor server's open connections.
#include "app/editor/connections.h"

#include <sys/socket.h>

#include <system_error>

namespace app {

Connections::Slot::~Slot() {
  owner_.Close(fd_, address_);
}

std::unique_ptr<Connections::Slot> Connections::Open(int fd, const std::string& address,
                                                     std::string* reason) {
  std::lock_guard lock(lock_);
  if (stopping_) {
    *reason = "the server is stopping";
    return nullptr;
  }
  // Indexing adds a zero count for a new address; the erase below takes it out again on a refusal,
  // so the map keeps only addresses with open connections.
  size_t& mine = byAddress_[address];
  if (mine >= perAddress_) {
    *reason = (address.empty() ? std::string("this client") : address) + " has " +
              std::to_string(perAddress_) + " connections open, the most one client may";
  } else if (open_.size() >= total_) {
    *reason = "the server has " + std::to_string(total_) + " connections open, the most it takes";
  } else {
    ++mine;
    open_.insert(fd);
    return std::unique_ptr<Slot>(new Slot(*this, fd, address));
  }
  if (mine == 0) byAddress_.erase(address);
  return nullptr;
}

void Connections::Close(int fd, const std::string& address) {
  std::lock_guard lock(lock_);
  open_.erase(fd);
  if (--byAddress_[address] == 0) byAddress_.erase(address);
  closed_.notify_all();
}

void Connections::CloseAll(std::chrono::milliseconds grace) {
  std::unique_lock lock(lock_);
  stopping_ = true;
  // The wait gives up lock_, so that Close can run as slots end.
  closed_.wait_for(lock, grace, [this] { return open_.empty(); });
  // The fds stay open until their connection's thread closes them, so none is another's yet.
  for (const int fd : open_) ::shutdown(fd, SHUT_RDWR);
}

namespace {
thread_local bool t_inCaller = false;
}  // namespace

void ConnectionThreads::enqueue(std::function<void()> task) {
  std::lock_guard lock(lock_);
  JoinFinished();
  // The thread keeps a reference to its Worker, and a list never moves its elements as others come
  // and go.
  Worker& worker = workers_.emplace_back();
  // Shared, so that the task is still here when no thread could take it.
  auto shared = std::make_shared<std::function<void()>>(std::move(task));
  try {
    worker.thread = std::thread([this, &worker, shared] {
      (*shared)();
      // enqueue holds lock_ until worker.thread is assigned, so even a task that ends at once is
      // marked done only after that.
      std::lock_guard done(lock_);
      worker.done = true;
    });
  } catch (const std::system_error&) {
    workers_.pop_back();
    t_inCaller = true;
    (*shared)();
    t_inCaller = false;
  }
}

void ConnectionThreads::shutdown() {
  std::list<Worker> workers;
  {
    std::lock_guard lock(lock_);
    // Taken out under the lock but joined without it, since each thread needs lock_ to mark itself
    // done. The swap moves no element, so the threads' references stay valid.
    workers.swap(workers_);
  }
  for (Worker& worker : workers) {
    if (worker.thread.joinable()) worker.thread.join();
  }
}

bool ConnectionThreads::OnCallersThread() {
  return t_inCaller;
}

// The caller holds lock_. Seeing `done` under it means that thread has released lock_ for the last
// time, so the join cannot deadlock.
void ConnectionThreads::JoinFinished() {
  for (auto it = workers_.begin(); it != workers_.end();) {
    if (it->done) {
      it->thread.join();
      it = workers_.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace app
