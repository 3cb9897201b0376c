// How the editor server says no: every refusal, whoever makes it (a handler, the library, a
// connection's own rules), is {"error": "<reason>"} with its status.
#pragma once

#include <httplib.h>

#include <cstddef>
#include <string>

namespace app {

constexpr int HTTP_BAD_REQUEST = 400;
constexpr int HTTP_NOT_FOUND = 404;
constexpr int HTTP_CONFLICT = 409;
constexpr int HTTP_TIMEOUT = 408;
constexpr int HTTP_TOO_LARGE = 413;
constexpr int HTTP_UNPROCESSABLE = 422;
constexpr int HTTP_HEAD_TOO_LARGE = 431;
constexpr int HTTP_INTERNAL = 500;
constexpr int HTTP_UNAVAILABLE = 503;

// {"error": reason} as JSON text; bytes of `reason` that are not UTF-8 show as U+FFFD, so it
// never fails.
std::string ErrorJson(const std::string& reason);
// Answers {"error": reason} with `status`.
void AnswerError(httplib::Response& response, int status, const std::string& reason);
// "the request body is over the limit of 1 MiB".
std::string OverLimitReason(size_t limit);

}  // namespace app
