// A TCP server on 127.0.0.1 for the HTTP and UPnP tests: a thread accepts
// connections one at a time, reads each request (head and announced body)
// and answers with whatever the handler returns, then closes.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// A test supplies a handler that turns the raw request text into the exact bytes to send back, so
// malformed or truncated answers can be played as easily as good ones. The constructor has the
// socket listening and its port known before the thread starts, so Port and Url are valid at once.
// The handler runs on the server's thread, while Requests hands the test a locked copy of what has
// arrived so far.
struct TScriptedReply {
  std::string Bytes;
  // Keeps the connection open this long after sending (the client sees no end).
  int HoldMs = 0;
};

class TScriptedServer {
 public:
  using Handler = std::function<TScriptedReply(const std::string& request)>;

  explicit TScriptedServer(Handler handler) : _handler(std::move(handler)) {
    _fd = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    setsockopt(_fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel choose a free port, which getsockname then reads back.
    sa.sin_port = 0;
    ::bind(_fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    ::listen(_fd, 16);
    socklen_t len = sizeof sa;
    getsockname(_fd, reinterpret_cast<sockaddr*>(&sa), &len);
    _port = ntohs(sa.sin_port);
    _thread = std::thread([this] { Serve(); });
  }
  ~TScriptedServer() {
    // The flag must be set before the join, or Serve would never return; the listening socket is
    // closed only after the thread has stopped using it.
    _stop = true;
    _thread.join();
    ::close(_fd);
  }
  int Port() const { return _port; }
  std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(_port) + path; }
  std::vector<std::string> Requests() {
    std::lock_guard lock(_mutex);
    return _requests;
  }

  // A plain response with a Content-Length header.
  static TScriptedReply Ok(const std::string& body, const std::string& extra = "") {
    // The extra text sits before the blank line that ends the head, so each header in it must
    // bring its own \r\n.
    return {"HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" + extra + "\r\n" + body};
  }

 private:
  static bool Readable(int fd, int ms) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, ms) > 0;
  }
  static std::string ReadRequest(int c) {
    std::string req;
    size_t headEnd = std::string::npos;
    size_t want = 0;
    // Gives up after 2 seconds of silence and returns whatever has arrived, possibly an incomplete
    // request.
    while (Readable(c, 2000)) {
      char buf[4096];
      ssize_t n = ::recv(c, buf, sizeof buf, 0);
      if (n <= 0) break;
      req.append(buf, size_t(n));
      // The head may arrive in pieces, so the search covers all bytes so far and stops once the
      // end is found.
      if (headEnd == std::string::npos && (headEnd = req.find("\r\n\r\n")) != std::string::npos) {
        headEnd += 4;
        std::string lower;
        for (char ch : req.substr(0, headEnd)) lower += char(std::tolower(static_cast<unsigned char>(ch)));
        // The head was lowercased because header names ignore case. The number starts 15
        // characters on, past the name and colon, and stol skips the space.
        size_t cl = lower.find("content-length:");
        want = cl == std::string::npos ? 0 : size_t(std::stol(lower.substr(cl + 15)));
      }
      // With a 60-byte head announcing 5 bytes of body, reading stops at 65; without the header it
      // stops at the head's end.
      if (headEnd != std::string::npos && req.size() >= headEnd + want) break;
    }
    return req;
  }
  void Serve() {
    while (!_stop) {
      // The short wait lets the loop notice _stop within about 20 ms when no client comes.
      if (!Readable(_fd, 20)) continue;
      int c = ::accept(_fd, nullptr, nullptr);
      if (c < 0) continue;
      std::string req = ReadRequest(c);
      {
        // Recorded before the answer goes out, so a client that has its reply will find its
        // request listed. The lock is released before the handler runs, so the handler may call
        // Requests itself.
        std::lock_guard lock(_mutex);
        _requests.push_back(req);
      }
      TScriptedReply reply = _handler(req);
      size_t sent = 0;
      while (sent < reply.Bytes.size()) {
        // send may take only part of the bytes, hence the loop; MSG_NOSIGNAL turns a client that
        // has hung up into an error instead of a SIGPIPE that ends the test process.
        ssize_t n = ::send(c, reply.Bytes.data() + sent, reply.Bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += size_t(n);
      }
      auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(reply.HoldMs);
      while (!_stop && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      ::close(c);
    }
  }

  Handler _handler;
  int _fd = -1;
  int _port = 0;
  std::atomic<bool> _stop{false};
  std::mutex _mutex;
  std::vector<std::string> _requests;
  std::thread _thread;
};
