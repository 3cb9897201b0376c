// Writing a file's text in blocks formatted on several threads, in order.
#include "app/export/ordered_blocks.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <limits>
#include <mutex>
#include <vector>

#include "host/thread_pool.h"

namespace app {
namespace {

constexpr size_t NO_BLOCK = std::numeric_limits<size_t>::max();

// Blocks formatted by the runs of a pass and written in order by one of them, which formats the
// block it waits for itself when no one has taken it: so the writing goes on with however many
// threads the pool gives, none included. Block b goes to slot b % window once block b - window
// has been written, so the formatting stays a window ahead at most.
class OrderedBlocks {
 public:
  OrderedBlocks(std::ostream& out, size_t count, unsigned threads,
                const std::function<void(size_t, std::string&)>& format)
      : out_(out), count_(count), format_(format), slots_(2 * size_t{threads}) {}

  bool Run(unsigned threads) {
    bool written = false;
    bool writer = true;  // the first run to start writes; the others format
    std::mutex roles;
    host::RunOnThreads(threads, [&] {
      bool writes = false;
      {
        const std::lock_guard lock(roles);
        std::swap(writes, writer);
      }
      if (writes) {
        written = WriteAll();
      } else {
        FormatAhead();
      }
    });
    if (failure_) std::rethrow_exception(failure_);
    return written;
  }

 private:
  struct Slot {
    std::string text;
    size_t block = NO_BLOCK;  // the block whose text is ready in it
  };

  // Formats the next block into its slot, with the lock held on entry and on return. False
  // when formatting failed.
  bool FormatNext(std::unique_lock<std::mutex>& lock) {
    const size_t block = next_++;
    Slot& slot = slots_[block % slots_.size()];
    // The slot's last block is written, and no one else has this one.
    std::string text = std::move(slot.text);
    lock.unlock();
    text.clear();
    try {
      format_(block, text);
    } catch (...) {
      lock.lock();
      if (!failure_) failure_ = std::current_exception();
      stop_ = true;
      changed_.notify_all();
      return false;
    }
    lock.lock();
    slot.text = std::move(text);
    slot.block = block;
    changed_.notify_all();
    return true;
  }

  void FormatAhead() {
    std::unique_lock lock(mutex_);
    for (;;) {
      changed_.wait(lock,
                    [&] { return stop_ || next_ >= count_ || next_ < written_ + slots_.size(); });
      if (stop_ || next_ >= count_ || !FormatNext(lock)) return;
    }
  }

  bool WriteAll() {
    std::unique_lock lock(mutex_);
    bool good = true;
    for (size_t i = 0; i < count_ && good; ++i) {
      Slot& slot = slots_[i % slots_.size()];
      // Blocks before i are written, so they were all taken: next_ >= i.
      if (next_ == i && !stop_ && !FormatNext(lock)) break;
      changed_.wait(lock, [&] { return stop_ || slot.block == i; });
      if (stop_) break;
      lock.unlock();
      out_.write(slot.text.data(), static_cast<std::streamsize>(slot.text.size()));
      good = static_cast<bool>(out_);
      lock.lock();
      ++written_;
      changed_.notify_all();
    }
    stop_ = true;
    changed_.notify_all();
    return good && !failure_;
  }

  std::ostream& out_;
  const size_t count_;
  const std::function<void(size_t, std::string&)>& format_;
  std::vector<Slot> slots_;
  std::mutex mutex_;
  std::condition_variable changed_;
  size_t next_ = 0;     // the next block to format
  size_t written_ = 0;  // how many blocks are written
  bool stop_ = false;
  std::exception_ptr failure_;
};

}  // namespace

bool WriteBlocksInOrder(std::ostream& out, size_t count, unsigned threads,
                        const std::function<void(size_t, std::string&)>& format) {
  if (threads <= 1 || count <= 1) {
    std::string text;
    for (size_t i = 0; i < count && out; ++i) {
      text.clear();
      format(i, text);
      out.write(text.data(), static_cast<std::streamsize>(text.size()));
    }
    return static_cast<bool>(out);
  }
  // One thread writes, the others format: as many formatters as the old pool had.
  const unsigned runs = static_cast<unsigned>(std::min<size_t>(threads, count)) + 1;
  return OrderedBlocks(out, count, threads, format).Run(runs);
}

}  // namespace app
