// Writing an output file so that a failed or interrupted run never leaves a half-written one.
#pragma once

#include <filesystem>
#include <functional>
#include <ostream>
#include <string>

namespace app {

// Writes through `write` into a temporary file beside `path`, then renames it over `path`.
// On any failure (the writer answers false, the stream fails, the rename fails) the temporary
// file is removed, `path` is left as it was, and the reason goes to `error`.
bool WriteFileAtomically(const std::filesystem::path& path,
                         const std::function<bool(std::ostream&, std::string*)>& write,
                         std::string* error);

}  // namespace app
