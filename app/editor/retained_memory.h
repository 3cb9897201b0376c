// The server's freed memory kept for its next request while the user is editing, and given back
// once the server has been idle a while.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace app {

// From construction on, large blocks come from the C library's heap instead of mappings of their
// own, every thread allocating from that one heap (another thread's heap would map each large
// block afresh, whatever the settings), and freed memory is not handed back to the system at
// once: the next build and export of a tree of about the same size reuse pages already in place
// rather than have the kernel clear fresh ones (on a virtual machine that costs a large tree's
// view a third of its answer). Once the heap's use has not changed for `idle`, everything free
// is given back, the large arrays' kept regions (host/kept_regions.h) too.
class RetainedMemory {
 public:
  explicit RetainedMemory(std::chrono::milliseconds idle);
  ~RetainedMemory();
  RetainedMemory(const RetainedMemory&) = delete;
  RetainedMemory& operator=(const RetainedMemory&) = delete;

 private:
  void Watch();

  std::chrono::milliseconds idle_;
  std::mutex lock_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::thread watcher_;
};

}  // namespace app
