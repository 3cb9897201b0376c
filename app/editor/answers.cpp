// How the editor server says no.
#include "app/editor/answers.h"

#include <cstdio>
#include <nlohmann/json.hpp>

namespace app {

std::string ErrorJson(const std::string& reason) {
  // With the default strict handler, dump would throw on a malformed byte; -1 keeps the text on
  // one line.
  return nlohmann::json{{"error", reason}}.dump(-1, ' ', false,
                                                nlohmann::json::error_handler_t::replace);
}

void AnswerError(httplib::Response& response, int status, const std::string& reason) {
  response.status = status;
  response.set_content(ErrorJson(reason), "application/json");
}

std::string OverLimitReason(size_t limit) {
  char mebibytes[32];
  // %g drops trailing zeros, so 1048576 gives "1" and 1572864 gives "1.5"; its six significant
  // digits fit the buffer for any limit.
  std::snprintf(mebibytes, sizeof mebibytes, "%g", static_cast<double>(limit) / (1 << 20));
  return std::string("the request body is over the limit of ") + mebibytes + " MiB";
}

}  // namespace app
