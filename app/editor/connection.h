// One connection of the editor server, served in place of the library's own loop: its requests
// are read in turn from one buffer that lives as long as the connection, so the bytes of
// pipelined requests are kept for the next one, and each request must arrive whole in time.
#pragma once

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <string>

namespace app {

struct ConnectionRules {
  std::chrono::milliseconds request{5000};  // a request must arrive whole within this of its start
  std::chrono::milliseconds idle{5000};     // the wait for the first byte of the next request
  std::chrono::milliseconds write{5000};    // a write that makes no progress for this long fails
  size_t headLimit = size_t{64} << 10;      // bytes of a request's line and headers
  size_t maxRequests = 1000;                // on one connection; the last answer closes it
  const std::atomic<bool>* stopping = nullptr;  // once set: no new request, and reads end
};

// Reads one request from `stream` and answers it, calling `onHead` once its line and headers
// are read (before its body): the library's process_request. `closeAfter` asks the answer to
// close the connection; `closed` tells that the request asked so. False when nothing was read
// or the answer could not be written.
using ProcessRequest = std::function<bool(httplib::Stream& stream, bool closeAfter, bool& closed,
                                          const std::function<void(httplib::Request&)>& onHead)>;

// Looks at a request's head; false to close the connection after its answer (the body may be
// left unread).
using HeadCheck = std::function<bool(httplib::Request& request)>;

// Serves the requests of socket `fd` until the client closes it, a request breaks a rule or
// `rules.stopping` is set; the caller closes the socket. A request that does not arrive whole
// in time gets 408, a head over the limit 431, both answered here; a head the library could not
// read (no request line) closes the connection after the library's answer.
void ServeConnection(int fd, const ConnectionRules& rules, const ProcessRequest& process,
                     const HeadCheck& check);

// Ends the connection: tells the client no more comes, reads and drops what it still sends for
// a moment (closing with unread bytes would reset the connection, and the client could lose
// the answer it was given), then closes the socket. Not for long when `stopping` is set.
void CloseConnection(int fd, const std::atomic<bool>* stopping);

// The numeric address of the socket's peer ("127.0.0.1", "::1"), or empty.
std::string PeerAddress(int fd);

// Answers {"error": reason} with `status` and "Connection: close" in one write that never
// waits (a client that reads nothing gets nothing), for refusals before or instead of a request.
void WriteRefusal(int fd, int status, const std::string& reason);

}  // namespace app
