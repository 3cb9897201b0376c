// Where a byte offset lies in a text, as a reader of input files reports it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace host {

// "line:column" of byte `offset` in `text`, both counted from 1.
std::string TextLocation(std::string_view text, size_t offset);

}  // namespace host
