// Memory for the host's large arrays: regions kept from freed meshes for the next one, or
// fresh ones from the kernel.
#pragma once

#include <cstddef>

namespace host {

// From this size arrays come straight from the kernel.
constexpr size_t LARGE_ARRAY_BYTES = size_t{4} << 20;

// When a fresh large array's pages are faulted in: all before it is handed out, on several
// threads (for one writer), or by whoever first writes each page (for writers on several
// threads, which then zero their own ranges side by side while they fill them).
enum class Pages { Populated, OnFirstWrite };

// Memory for an array its caller writes whole before reading, its contents undefined: small
// ones from the heap; large ones a region kept from an earlier large array when one fits,
// else straight from the kernel, faulted in as `pages` says. Null when there is no memory.
void* AllocateLarge(size_t bytes, Pages pages = Pages::OnFirstWrite);
// The same, zero-filled.
void* AllocateZeroed(size_t bytes);
// Frees what either gave, with the same `bytes`: a large one is kept for the next allocation
// of about its size, up to a limit, else given back.
void FreeLarge(void* memory, size_t bytes);

// Gives every kept region back to the system.
void ReleaseKeptRegions();

}  // namespace host
