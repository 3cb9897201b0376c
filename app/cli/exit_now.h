// Ending a one-shot command without waiting for its memory and its old files to be given back.
#pragma once

#include <filesystem>
#include <vector>

namespace app {

// Flushes the standard streams, removes `oldFiles` (the files its outputs replaced) and ends
// the process with `code` at once, its objects left to the system. The kernel frees a process's
// pages before its parent learns that it ended, on one core and at about 0.2 µs a page (0.8 s
// for a large tree's 3.7 GB), and removing a large file takes ext4 a while too (0.13–0.16 s for
// 1.4 GB). So a process that holds much memory hands both to a process of its own that shares
// its address space and outlives it by the time they take: the caller has its answer and the
// outputs in place while the old files go and the memory is given back.
[[noreturn]] void ExitNow(int code, const std::vector<std::filesystem::path>& oldFiles);

}  // namespace app
