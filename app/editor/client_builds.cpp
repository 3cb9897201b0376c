// The editor's builds by client.
#include "app/editor/client_builds.h"

#include <limits>

namespace app {

// Clients that build nothing are forgotten once there are more than this many; a forgotten
// client's late old request then builds once more, harmlessly.
constexpr size_t REMEMBERED_CLIENTS = 256;

// Sets the flag and wakes whoever waits on it (a test's hook).
static void Raise(std::atomic<bool>& flag) {
  flag.store(true);
  flag.notify_all();
}

struct ClientBuilds::Client {
  int64_t newest = std::numeric_limits<int64_t>::min();
  std::shared_ptr<std::atomic<bool>> current;  // the cancel flag of the newest request
  std::mutex turn;
  int requests = 0;  // entered and not yet left
};

ClientBuilds::Turn::Turn(ClientBuilds& owner, std::shared_ptr<Client> client,
                         std::shared_ptr<std::atomic<bool>> cancel)
    : owner_(owner), client_(std::move(client)), cancel_(std::move(cancel)) {
  held_ = std::unique_lock(client_->turn);  // the older request ends soon: it was cancelled
}

ClientBuilds::Turn::~Turn() {
  held_.unlock();
  owner_.Leave(client_, cancel_.get());
}

std::unique_ptr<ClientBuilds::Turn> ClientBuilds::Enter(const std::string& name, int64_t sequence) {
  std::shared_ptr<Client> client;
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  {
    std::lock_guard lock(lock_);
    std::shared_ptr<Client>& slot = clients_[name];
    if (!slot) slot = std::make_shared<Client>();
    if (stopping_ || sequence < slot->newest) return nullptr;
    slot->newest = sequence;
    if (slot->current) Raise(*slot->current);
    slot->current = cancel;
    ++slot->requests;
    client = slot;
  }
  return std::unique_ptr<Turn>(new Turn(*this, std::move(client), std::move(cancel)));
}

void ClientBuilds::Leave(const std::shared_ptr<Client>& client, const std::atomic<bool>* cancel) {
  std::lock_guard lock(lock_);
  if (client->current.get() == cancel) client->current.reset();
  if (--client->requests > 0 || clients_.size() <= REMEMBERED_CLIENTS) return;
  for (auto it = clients_.begin(); it != clients_.end(); ++it) {
    if (it->second == client) {
      clients_.erase(it);
      break;
    }
  }
}

bool ClientBuilds::Cancel(const std::string& name) {
  std::lock_guard lock(lock_);
  const auto it = clients_.find(name);
  if (it == clients_.end() || !it->second->current) return false;
  Raise(*it->second->current);
  return true;
}

void ClientBuilds::CancelAll() {
  std::lock_guard lock(lock_);
  stopping_ = true;
  for (auto& [name, client] : clients_) {
    if (client->current) Raise(*client->current);
  }
}

}  // namespace app
