// The checks of a request's head.
#include "app/editor/request_head.h"

#include <cctype>
#include <charconv>
#include <cstdint>

#include "app/editor/answers.h"
#include "host/files.h"
#include "host/json_input.h"

namespace app {
namespace {

// Where uploads go; the one address whose bodies may be as long as the upload limit.
constexpr std::string_view UPLOAD_PATH = "/api/leaves";

// Gives the reason for the first text that fails, or an empty string when all pass, which
// CheckRequestHead takes as no problem.
std::string NotUtf8(const httplib::Request& request) {
  if (!host::IsUtf8(request.path)) return "the request's path is not UTF-8";
  for (const auto& [name, value] : request.params) {
    if (!host::IsUtf8(name) || !host::IsUtf8(value)) return "the request's query is not UTF-8";
  }
  for (const auto& [name, value] : request.headers) {
    // The name goes first because the reason for a bad value quotes it.
    if (!host::IsUtf8(name)) return "a header's name is not UTF-8";
    if (!host::IsUtf8(value)) return "header " + host::QuoteText(name) + " is not UTF-8";
  }
  return {};
}

HeadProblem LengthProblem(const httplib::Request& request, const ServerOptions& options) {
  const size_t lengths = request.get_header_value_count("Content-Length");
  const size_t codings = request.get_header_value_count("Transfer-Encoding");
  if (lengths > 1) return {HTTP_BAD_REQUEST, "Content-Length is given twice; give it once"};
  if (codings > 1) return {HTTP_BAD_REQUEST, "Transfer-Encoding is given twice; give it once"};
  if (lengths && codings) {
    return {HTTP_BAD_REQUEST, "both Content-Length and Transfer-Encoding; give one of them"};
  }
  if (codings && !host::SameInAnyCase(request.get_header_value("Transfer-Encoding"), "chunked")) {
    return {HTTP_BAD_REQUEST, "the only Transfer-Encoding taken is chunked"};
  }
  // A chunked request, or one without a body, states no length to compare with the limit.
  if (!lengths) return {};
  const std::string text = request.get_header_value("Content-Length");
  uint64_t length = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), length);
  // from_chars stops at the first character that is no digit: "12x" gives 12 without an error, and
  // the end check refuses it. A number beyond 64 bits is refused through ec.
  if (ec != std::errc() || end != text.data() + text.size() || text.empty() ||
      !std::isdigit(static_cast<unsigned char>(text[0]))) {
    return {HTTP_BAD_REQUEST,
            "Content-Length " + host::QuoteText(text) + " is not a whole number of bytes"};
  }
  const size_t limit = BodyLimit(options, request.path);
  // A length equal to the limit passes: with a limit of 1048576, 1048577 is the first refused.
  if (length > limit) return {HTTP_TOO_LARGE, OverLimitReason(limit)};
  return {};
}

}  // namespace

size_t BodyLimit(const ServerOptions& options, std::string_view path) {
  // The match is exact, so "/api/leaves/" gets the build limit.
  return path == UPLOAD_PATH ? options.uploadBodyLimit : options.buildBodyLimit;
}

HeadProblem CheckRequestHead(const httplib::Request& request, const ServerOptions& options) {
  // Must come before LengthProblem, whose reason may quote the Content-Length text and has to be
  // UTF-8 itself.
  if (std::string reason = NotUtf8(request); !reason.empty()) {
    return {HTTP_BAD_REQUEST, std::move(reason)};
  }
  return LengthProblem(request, options);
}

}  // namespace app
