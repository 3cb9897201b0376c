// One connection of the editor server.
#include "app/editor/connection.h"

#include <linux/sockios.h>
#include <netdb.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "app/editor/answers.h"

namespace app {
namespace {

using Clock = std::chrono::steady_clock;

// How often a wait looks at the stop flag.
constexpr std::chrono::milliseconds STOP_POLL{50};
constexpr size_t BUFFER_SIZE = 16 << 10;
// How long and how much a closing connection reads of what its client still sends.
constexpr std::chrono::milliseconds LINGER_TIME{500};
constexpr size_t LINGER_BYTES = size_t{1} << 20;

const char* StatusText(int status) {
  switch (status) {
    case HTTP_TIMEOUT:
      return "Request Timeout";
    case HTTP_HEAD_TOO_LARGE:
      return "Request Header Fields Too Large";
    case HTTP_UNAVAILABLE:
      return "Service Unavailable";
    default:
      return "Error";
  }
}

std::string SecondsText(std::chrono::milliseconds duration) {
  char text[32];
  std::snprintf(text, sizeof text, "%g s", static_cast<double>(duration.count()) / 1000);
  return text;
}

void AddressOf(const sockaddr_storage& address, socklen_t length, std::string& ip, int& port) {
  char host[NI_MAXHOST] = "", service[NI_MAXSERV] = "";
  if (getnameinfo(reinterpret_cast<const sockaddr*>(&address), length, host, sizeof host, service,
                  sizeof service, NI_NUMERICHOST | NI_NUMERICSERV) == 0) {
    ip = host;
    port = std::atoi(service);
  }
}

// The socket as the library's Stream: reads come from a buffer kept across requests, each
// request's reads end at its deadline, and writes wait for room at most `rules.write` at a time.
class ConnectionStream final : public httplib::Stream {
 public:
  ConnectionStream(int fd, const ConnectionRules& rules) : fd_(fd), rules_(rules) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
      AddressOf(address, length, peer_, peerPort_);
    }
    length = sizeof address;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
      AddressOf(address, length, local_, localPort_);
    }
  }

  // Waits for the first byte of the next request (already here when it was pipelined); false
  // when the connection is to end: idle too long, or the server stops.
  bool AwaitRequest() {
    if (begin_ < end_) return true;
    if (!AwaitDelivery()) return false;
    return Wait(POLLIN, Clock::now() + rules_.idle) == Waited::Ready;
  }

  // Starts a request: its deadline runs from now, and its head is counted.
  void BeginRequest() {
    deadline_ = Clock::now() + rules_.request;
    inHead_ = true;
    headBytes_ = 0;
  }
  // The request's head is read; what follows is its body.
  void EndHead() { inHead_ = false; }
  bool failed() const { return failed_; }

  bool is_readable() const override {
    return begin_ < end_ || (!failed_ && Wait(POLLIN, deadline_) == Waited::Ready);
  }
  bool is_writable() const override { return !failed_; }

  ssize_t read(char* ptr, size_t size) override {
    if (failed_) return -1;
    if (begin_ == end_ && !Fill()) return failed_ ? -1 : 0;
    const size_t count = std::min(size, end_ - begin_);
    if (inHead_ && (headBytes_ += count) > rules_.headLimit) {
      return Refuse(HTTP_HEAD_TOO_LARGE, "the request's line and headers are over " +
                                             std::to_string(rules_.headLimit >> 10) + " KiB");
    }
    std::memcpy(ptr, buffer_.data() + begin_, count);
    begin_ += count;
    return static_cast<ssize_t>(count);
  }

  ssize_t write(const char* ptr, size_t size) override {
    size_t sent = 0;
    while (!failed_ && sent < size) {
      const ssize_t n = send(fd_, ptr + sent, size - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n > 0) {
        sent += static_cast<size_t>(n);
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        // Writes go on while the server stops: an answer in progress may end.
        if (Wait(POLLOUT, Clock::now() + rules_.write, false) != Waited::Ready) failed_ = true;
      } else {
        failed_ = true;
      }
    }
    return failed_ ? -1 : static_cast<ssize_t>(size);
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    ip = peer_;
    port = peerPort_;
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    ip = local_;
    port = localPort_;
  }
  socket_t socket() const override { return fd_; }

 private:
  enum class Waited { Ready, TimedOut, Stopping, Failed };

  // Waits until the socket is ready for `events`, `until` passes, or (when `stopOnFlag`) the
  // server stops. Ready also when the peer closed or failed: the read or write tells.
  Waited Wait(short events, Clock::time_point until, bool stopOnFlag = true) const {
    for (;;) {
      if (stopOnFlag && rules_.stopping && rules_.stopping->load()) return Waited::Stopping;
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
      if (left.count() <= 0) return Waited::TimedOut;
      pollfd socket{fd_, events, 0};
      const int ready = poll(&socket, 1, static_cast<int>(std::min(left, STOP_POLL).count()));
      if (ready > 0) return Waited::Ready;
      if (ready < 0 && errno != EINTR) return Waited::Failed;
    }
  }

  // Waits until the client has what was written: the idle time runs from then, not from when
  // the last answer went into the socket, since an answer of a few MB takes seconds to cross a
  // slow link. True at once when a request comes first; false when the send queue shrinks for
  // none of `rules.write`, or the server stops.
  bool AwaitDelivery() const {
    size_t left = Unsent();
    auto progressed = Clock::now();
    while (left > 0) {
      switch (Wait(POLLIN, Clock::now() + STOP_POLL)) {
        case Waited::Ready:
          return true;
        case Waited::TimedOut:
          break;
        case Waited::Stopping:
        case Waited::Failed:
          return false;
      }
      const size_t now = Unsent();
      if (now < left) {
        left = now;
        progressed = Clock::now();
      } else if (Clock::now() - progressed >= rules_.write) {
        return false;
      }
    }
    return true;
  }

  // The bytes written that the client has not acknowledged; 0 where the system cannot tell.
  size_t Unsent() const {
    int queued = 0;
    if (ioctl(fd_, SIOCOUTQ, &queued) != 0) return 0;
    return queued > 0 ? static_cast<size_t>(queued) : 0;
  }

  // Reads what the socket has into the empty buffer; false at the end of the connection
  // (`failed_` unset: the client closed it) or on a failure, a refusal included.
  bool Fill() {
    switch (Wait(POLLIN, deadline_)) {
      case Waited::Ready:
        break;
      case Waited::TimedOut:
        Refuse(HTTP_TIMEOUT,
               "the request did not arrive whole within " + SecondsText(rules_.request));
        return false;
      case Waited::Stopping:
        Refuse(HTTP_UNAVAILABLE, "the server is stopping");
        return false;
      case Waited::Failed:
        failed_ = true;
        return false;
    }
    ssize_t n = 0;
    do {
      n = recv(fd_, buffer_.data(), buffer_.size(), 0);
    } while (n < 0 && errno == EINTR);
    if (n < 0) failed_ = true;
    begin_ = 0;
    end_ = n > 0 ? static_cast<size_t>(n) : 0;
    return n > 0;
  }

  // Answers the refusal itself, and fails every later read and write of the library.
  ssize_t Refuse(int status, const std::string& reason) {
    WriteRefusal(fd_, status, reason);
    failed_ = true;
    return -1;
  }

  int fd_;
  const ConnectionRules& rules_;
  std::vector<char> buffer_ = std::vector<char>(BUFFER_SIZE);
  size_t begin_ = 0, end_ = 0;  // the buffered bytes not read yet
  Clock::time_point deadline_ = Clock::now();
  bool inHead_ = false;
  size_t headBytes_ = 0;
  bool failed_ = false;
  std::string peer_, local_;
  int peerPort_ = -1, localPort_ = -1;
};

}  // namespace

void ServeConnection(int fd, const ConnectionRules& rules, const ProcessRequest& process,
                     const HeadCheck& check) {
  ConnectionStream stream(fd, rules);
  for (size_t served = 0; served < rules.maxRequests; ++served) {
    if (!stream.AwaitRequest()) return;
    stream.BeginRequest();
    bool headRead = false, keep = true, closed = false;
    const bool answered =
        process(stream, served + 1 == rules.maxRequests, closed, [&](httplib::Request& request) {
          stream.EndHead();
          headRead = true;
          keep = check(request);
        });
    // A head the library refused before it was read whole leaves bytes that are no request.
    if (!answered || closed || !keep || !headRead || stream.failed()) return;
  }
}

void CloseConnection(int fd, const std::atomic<bool>* stopping) {
  ::shutdown(fd, SHUT_WR);
  const auto until = Clock::now() + LINGER_TIME;
  std::vector<char> dropped(BUFFER_SIZE);
  for (size_t total = 0; total < LINGER_BYTES;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
    if (left.count() <= 0 || (stopping && stopping->load())) break;
    pollfd socket{fd, POLLIN, 0};
    if (poll(&socket, 1, static_cast<int>(std::min(left, STOP_POLL).count())) < 0 &&
        errno != EINTR) {
      break;
    }
    const ssize_t n = recv(fd, dropped.data(), dropped.size(), MSG_DONTWAIT);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) break;
    if (n > 0) total += static_cast<size_t>(n);
  }
  ::close(fd);
}

std::string PeerAddress(int fd) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  std::string ip;
  int port = 0;
  if (getpeername(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    AddressOf(address, length, ip, port);
  }
  return ip;
}

void WriteRefusal(int fd, int status, const std::string& reason) {
  const std::string body = ErrorJson(reason);
  const std::string answer =
      "HTTP/1.1 " + std::to_string(status) + " " + StatusText(status) +
      "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
      "\r\nConnection: close\r\n\r\n" + body;
  [[maybe_unused]] const ssize_t sent =
      send(fd, answer.data(), answer.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
}

}  // namespace app
