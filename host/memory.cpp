// Host memory and allocation-failure injection.
#include "host/memory.h"

#include <array>
#include <cstdlib>

namespace host {
namespace {

// -1: no failure pending; n >= 0: n more allocations succeed, then one fails.
thread_local std::array<int, static_cast<std::size_t>(Allocation::kCount)> g_pendingFailures = [] {
  // Zero would mean that the next allocation fails, so each kind starts at -1.
  std::array<int, static_cast<std::size_t>(Allocation::kCount)> pending{};
  pending.fill(-1);
  return pending;
}();

}  // namespace

// With 2 injected, two calls count down to 0 and return false, the third resets to -1 and returns
// true, and later ones succeed.
bool AllocationFails(Allocation kind) {
  int& pending = g_pendingFailures[static_cast<std::size_t>(kind)];
  if (pending < 0) return false;
  if (pending > 0) {
    --pending;
    return false;
  }
  pending = -1;
  return true;
}

void InjectAllocationFailure(Allocation kind, int successes) {
  // A negative count becomes 0, failing the next allocation; stored as is, it would mean none
  // pending.
  g_pendingFailures[static_cast<std::size_t>(kind)] = successes < 0 ? 0 : successes;
}

void ClearAllocationFailures() {
  g_pendingFailures.fill(-1);
}

void* AllocateMemory(std::size_t size) {
  if (AllocationFails(Allocation::Memory)) return nullptr;
  // malloc(0) may return null, which a caller would take for a failure.
  return std::malloc(size == 0 ? 1 : size);
}

void FreeMemory(void* memory) {
  std::free(memory);
}

}  // namespace host
