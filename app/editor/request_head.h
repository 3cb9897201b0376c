// The checks of a request's head, made once its line and headers are read and before its body:
// what the library would let through without a word (two lengths, bytes that are not UTF-8),
// and a body longer than its address takes.
#pragma once

#include <httplib.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "app/editor/server.h"

namespace app {

// Why a request is refused before its body is read; status 0 when it is not.
struct HeadProblem {
  int status = 0;
  std::string reason;
};

// The most bytes a body sent to `path` may have: an upload's limit for uploads, the build limit
// for every other request.
size_t BodyLimit(const ServerOptions& options, std::string_view path);

// Refuses with 400 a path, query or header that is not UTF-8 (the answer, JSON, could not quote
// it), Content-Length or Transfer-Encoding given twice or both, a length that is no number, a
// transfer coding other than chunked; with 413 a length over BodyLimit.
HeadProblem CheckRequestHead(const httplib::Request& request, const ServerOptions& options);

}  // namespace app
