// Host memory and allocation-failure injection, so tests can reach every null path.
#pragma once

#include <cstddef>

namespace host {

// What a failed allocation stands for; each kind fails on its own schedule.
enum class Allocation { Memory, Object, PolygonObject, Tag, Instance, kCount };

// Memory of `size` bytes, or null when the host has none (or a failure was injected).
void* AllocateMemory(std::size_t size);
void FreeMemory(void* memory);

// Makes the allocation of `kind` after `successes` more successful ones fail, once. Per thread.
void InjectAllocationFailure(Allocation kind, int successes = 0);
// Clears every injected failure of this thread.
void ClearAllocationFailures();
// True when the current allocation of `kind` must fail; consumes the injected failure.
bool AllocationFails(Allocation kind);

}  // namespace host
