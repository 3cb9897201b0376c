// Reading a whole file, and writing one so that a failed or interrupted run never leaves a
// half-written one: the one reader and the one atomic writer of the project.
#pragma once

#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>

namespace host {

// Reads the whole file at `path` into `bytes`. False with the reason (without the path) in
// `error`: "cannot read: No such file or directory", "cannot read: it is a folder".
bool ReadFile(const std::filesystem::path& path, std::string* bytes, std::string* error);

// Writes a file through `write`, which streams the contents to `out` and answers false (with
// a reason, or none) when it cannot make them. The bytes go to a new temporary file beside
// `path`, "<path>.tmp-<process>-<n>", every write of it checked and its close too, and the
// temporary is then renamed over `path`. On any failure (the writer answers false or throws,
// a write, the close or the rename fails) the temporary is removed, `path` is left as it was
// and the reason (without the path) goes to `error`; an exception of the writer goes on after.
// Nothing is synced to the disk: the file is whole against a failing or interrupted run, not
// against a crash of the machine.
bool WriteFileAtomically(const std::filesystem::path& path,
                         const std::function<bool(std::ostream& out, std::string* why)>& write,
                         std::string* error);

// The same for contents already at hand.
bool WriteFileAtomically(const std::filesystem::path& path, std::string_view bytes,
                         std::string* error);

// Whether `a` and `b` are the same text but for the case of ASCII letters, as names of files
// and formats are matched: "GLB" and "glb". Other bytes compare as they are.
bool SameInAnyCase(std::string_view a, std::string_view b);

// Whether the file name of `path` ends in `extension` (".glb") in any case: tree.GLB and
// tree.Glb have the extension .glb.
bool HasExtension(const std::filesystem::path& path, std::string_view extension);

}  // namespace host
