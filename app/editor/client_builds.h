// The editor's builds by client: one at a time per client, and a newer request of a client
// supersedes its older ones, cancelling the one that runs through its cancel flag.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace app {

class ClientBuilds {
 public:
  struct Client;

  // A request's turn to build: while it lives no other request of its client builds.
  class Turn {
   public:
    ~Turn();
    Turn(const Turn&) = delete;
    Turn& operator=(const Turn&) = delete;
    // Set once a newer request of the client arrives, or the server stops; the flag to give
    // the build.
    const std::atomic<bool>& cancel() const { return *cancel_; }
    bool superseded() const { return cancel_->load(); }

   private:
    friend class ClientBuilds;
    Turn(ClientBuilds& owner, std::shared_ptr<Client> client,
         std::shared_ptr<std::atomic<bool>> cancel);
    ClientBuilds& owner_;
    std::shared_ptr<Client> client_;
    std::shared_ptr<std::atomic<bool>> cancel_;
    std::unique_lock<std::mutex> held_;
  };

  // Marks `sequence` as the client's newest request, cancels the older one in progress and
  // waits until it has ended. Null when the client already sent a newer sequence (this one is
  // superseded on arrival) or the server stops.
  std::unique_ptr<Turn> Enter(const std::string& client, int64_t sequence);

  // Cancels the build in progress of `client`, if any (the page's Stop); its later requests
  // build as usual. Whether one was cancelled.
  bool Cancel(const std::string& client);

  // Cancels every build in progress and refuses new ones.
  void CancelAll();

 private:
  void Leave(const std::shared_ptr<Client>& client, const std::atomic<bool>* cancel);

  std::mutex lock_;
  std::map<std::string, std::shared_ptr<Client>> clients_;
  bool stopping_ = false;
};

}  // namespace app
