// How many answers the server makes at once after their builds: exports, view streams.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace app {

// At most `slots` exports at a time, the rest waiting their turn without using a core. More
// than there are cores make no answer sooner, and a machine whose cores are all busy with them
// leaves the kernel's network work waiting: on loopback its delayed packets come to the other
// end out of order, TCP waits for retransmission timeouts, and an answer can stall past the
// write limit, losing it. Thread-safe.
class ExportSlots {
 public:
  explicit ExportSlots(unsigned slots) : free_(slots) {}

  // A slot held until it ends; `held()` false when `cancel` was set before one came free.
  class Turn {
   public:
    Turn(ExportSlots& slots, const std::atomic<bool>& cancel);
    ~Turn();
    Turn(const Turn&) = delete;
    Turn& operator=(const Turn&) = delete;
    bool held() const { return held_; }

   private:
    ExportSlots& slots_;
    bool held_ = false;
  };

 private:
  std::mutex lock_;
  std::condition_variable freed_;
  unsigned free_;
};

}  // namespace app
