// A client that speaks HTTP over a bare socket, for what httplib's client will not send
// (pipelined requests, two lengths, bytes that are not UTF-8) and for clients that misbehave
// (slow, silent, many).
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace serve::testing {

struct RawAnswer {
  int status = 0;
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;

  std::string header(const std::string& lowerCaseName) const {
    const auto found = headers.find(lowerCaseName);
    return found == headers.end() ? "" : found->second;
  }
  // The answer's {"error": ...}, or empty when it has none.
  std::string error() const {
    const nlohmann::json answer = nlohmann::json::parse(body, nullptr, false);
    return answer.is_object() ? answer.value("error", "") : "";
  }
};

class RawClient {
 public:
  // Connects to 127.0.0.1:port, from the loopback address `from` ("127.0.0.7") when given.
  explicit RawClient(int port, const char* from = nullptr) : RawClient(port, from, 0) {}

  // A client that takes what arrives `pace` bytes at a time, `pause` apart, through a receive
  // buffer as small as the system allows: a slow link, whose answers wait in the server's queue.
  RawClient(int port, size_t pace, std::chrono::milliseconds pause) : RawClient(port, nullptr, 1) {
    pace_ = pace;
    pause_ = pause;
  }

  RawClient(int port, const char* from, int receiveBuffer) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    if (receiveBuffer > 0) {
      setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    if (from) {
      inet_pton(AF_INET, from, &address.sin_addr);
      if (bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) Close();
    }
    address.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
    if (fd_ >= 0 && connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      Close();
    }
  }
  ~RawClient() { Close(); }
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;

  bool connected() const { return fd_ >= 0; }

  bool Send(std::string_view bytes) {
    while (fd_ >= 0 && !bytes.empty()) {
      const ssize_t n = send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<size_t>(n));
    }
    return fd_ >= 0;
  }

  // The next answer, its body as long as its Content-Length says; none when the connection
  // closes first or `timeout` passes.
  std::optional<RawAnswer> Read(std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    size_t headEnd;
    while ((headEnd = pending_.find("\r\n\r\n")) == std::string::npos) {
      if (!Receive(until)) return std::nullopt;
    }
    RawAnswer answer;
    const std::string head = pending_.substr(0, headEnd + 2);
    answer.status = std::atoi(head.substr(head.find(' ') + 1).c_str());
    for (size_t at = head.find("\r\n") + 2; at < head.size();) {
      const size_t end = head.find("\r\n", at);
      const std::string line = head.substr(at, end - at);
      const size_t colon = line.find(':');
      std::string name = line.substr(0, colon);
      std::transform(name.begin(), name.end(), name.begin(),
                     [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
      answer.headers[name] = line.substr(line.find_first_not_of(' ', colon + 1));
      at = end + 2;
    }
    const size_t length = std::strtoul(answer.headers["content-length"].c_str(), nullptr, 10);
    while (pending_.size() < headEnd + 4 + length) {
      if (!Receive(until)) return std::nullopt;
    }
    answer.body = pending_.substr(headEnd + 4, length);
    pending_.erase(0, headEnd + 4 + length);
    return answer;
  }

  // Whether the server closes the connection, with nothing more to read, within `timeout`.
  bool ClosedByServer(std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (Receive(until)) {
    }
    return closed_ && pending_.empty();
  }

  // Whether the server closes the connection within `timeout`, whatever it said first (a
  // connection it had not yet taken up when it stopped may get a refusal before it closes).
  bool Closes(std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (Receive(until)) {
    }
    return closed_;
  }

  void Close() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

 private:
  // Appends what arrives before `until`; false once the connection closed or time ran out.
  bool Receive(std::chrono::steady_clock::time_point until) {
    if (fd_ < 0 || closed_) return false;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now());
    pollfd socket{fd_, POLLIN, 0};
    // Past `until` it still takes what has arrived.
    if (poll(&socket, 1, static_cast<int>(std::max<int64_t>(0, left.count()))) <= 0) return false;
    if (pace_ > 0) std::this_thread::sleep_for(pause_);
    char buffer[65536];
    const ssize_t n =
        recv(fd_, buffer, std::min(sizeof buffer, pace_ > 0 ? pace_ : sizeof buffer), 0);
    if (n <= 0) {
      closed_ = true;
      return false;
    }
    pending_.append(buffer, static_cast<size_t>(n));
    return true;
  }

  int fd_ = -1;
  size_t pace_ = 0;
  std::chrono::milliseconds pause_{0};
  bool closed_ = false;
  std::string pending_;
};

// A client that sends the start of a request and then a byte every 100 ms for 20 s: `started`
// once it has sent one, `finished` if it could send them all (no server ended it).
inline std::thread StartTrickler(int port, std::atomic<bool>& started,
                                 std::atomic<bool>& finished) {
  return std::thread([port, &started, &finished] {
    RawClient client(port);
    client.Send("GET /api/parameters HTTP/1.1\r\nX-Slow: ");
    int sent = 0;
    while (sent < 200 && client.Send("a")) {
      ++sent;
      started = true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    finished = sent == 200;
  });
}

}  // namespace serve::testing
