#include "app/editor/export_slots.h"

#include <chrono>

namespace app {
namespace {

// How often a waiting turn looks whether it was cancelled.
constexpr auto CANCEL_POLL = std::chrono::milliseconds(20);

}  // namespace

ExportSlots::Turn::Turn(ExportSlots& slots, const std::atomic<bool>& cancel) : slots_(slots) {
  std::unique_lock wait(slots.lock_);
  while (slots.free_ == 0) {
    if (cancel) return;
    slots.freed_.wait_for(wait, CANCEL_POLL);
  }
  --slots.free_;
  held_ = true;
}

ExportSlots::Turn::~Turn() {
  if (!held_) return;
  {
    std::lock_guard guard(slots_.lock_);
    ++slots_.free_;
  }
  slots_.freed_.notify_one();
}

}  // namespace app
