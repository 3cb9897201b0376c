// Writing a file's text in blocks formatted on several threads, in order, so that what is
// written never depends on how many.
#pragma once

#include <cstddef>
#include <functional>
#include <ostream>
#include <string>

namespace app {

// Writes the texts of blocks 0 to count - 1 to `out` in that order. format(i, text) appends
// block i to an empty `text`; blocks are formatted on up to `threads` threads of the host's
// pool, the calling one among them, a few ahead of the writing at most, so memory stays
// bounded. False once the stream fails. An exception format throws is rethrown here.
bool WriteBlocksInOrder(std::ostream& out, size_t count, unsigned threads,
                        const std::function<void(size_t, std::string&)>& format);

}  // namespace app
