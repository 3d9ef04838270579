// The server side of one IRC connection on 127.0.0.1, driven by a test: it
// feeds lines to the chat client and reads what the client sent.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>

namespace {

class TFakeIrcPeer {
 public:
  TFakeIrcPeer() {
    _listen = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(_listen, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    ::listen(_listen, 4);
    socklen_t len = sizeof sa;
    getsockname(_listen, reinterpret_cast<sockaddr*>(&sa), &len);
    _port = ntohs(sa.sin_port);
  }
  ~TFakeIrcPeer() {
    if (_conn >= 0) ::close(_conn);
    ::close(_listen);
  }
  int Port() const { return _port; }
  void Accept() { _conn = ::accept(_listen, nullptr, nullptr); }
  void Feed(const std::string& bytes) { ::send(_conn, bytes.data(), bytes.size(), MSG_NOSIGNAL); }
  void Hangup() {
    ::close(_conn);
    _conn = -1;
  }
  // Everything the bot sent within ms.
  std::string Sent(int ms = 100) {
    std::string out;
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < until) {
      pollfd p{_conn, POLLIN, 0};
      if (::poll(&p, 1, 10) <= 0) continue;
      char buf[4096];
      ssize_t n = ::recv(_conn, buf, sizeof buf, 0);
      if (n <= 0) break;
      out.append(buf, size_t(n));
    }
    return out;
  }

 private:
  int _listen = -1, _conn = -1, _port = 0;
};

}  // namespace
