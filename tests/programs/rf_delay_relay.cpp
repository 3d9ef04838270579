// A UDP relay on this machine that holds every datagram for a fixed time
// each way: a player who dials it reaches the server behind it over a long
// link, without a test network (no root needed).
//
//   rf_delay_relay <target port> <delay ms>
//
// Listens on a free port of 127.0.0.1 and prints "relaying <port>" once it
// does. Each sender gets a socket of its own towards 127.0.0.1:<target
// port>, so the server tells the players behind the relay apart.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <vector>

namespace {

volatile sig_atomic_t stop = 0;
void Stop(int) { stop = 1; }

using Clock = std::chrono::steady_clock;

struct TDatagram {
  Clock::time_point due;
  int fd;            // the socket it leaves from
  sockaddr_in to{};  // unused for the upstream sockets, which are connected
  bool upstream;
  std::vector<unsigned char> bytes;
};

struct TPeer {
  sockaddr_in from{};
  int fd = -1;  // towards the target
};

bool Same(const sockaddr_in& a, const sockaddr_in& b) {
  return a.sin_addr.s_addr == b.sin_addr.s_addr && a.sin_port == b.sin_port;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <target port> <delay ms>\n", argv[0]);
    return 2;
  }
  const int targetPort = std::atoi(argv[1]);
  const int delayMs = std::atoi(argv[2]);
  if (targetPort <= 0 || targetPort > 65535 || delayMs < 0) {
    std::fprintf(stderr, "bad port or delay\n");
    return 2;
  }
  sockaddr_in loopback{};
  loopback.sin_family = AF_INET;
  loopback.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  sockaddr_in target = loopback;
  target.sin_port = htons(uint16_t(targetPort));

  const int listener = socket(AF_INET, SOCK_DGRAM, 0);
  if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&loopback), sizeof loopback) < 0) {
    std::perror("bind");
    return 1;
  }
  sockaddr_in bound{};
  socklen_t boundLength = sizeof bound;
  getsockname(listener, reinterpret_cast<sockaddr*>(&bound), &boundLength);
  signal(SIGTERM, Stop);
  signal(SIGINT, Stop);
  signal(SIGPIPE, SIG_IGN);
  std::printf("relaying %d\n", ntohs(bound.sin_port));
  std::fflush(stdout);

  // Past these the relay drops, as a full router would.
  constexpr size_t kMaxQueued = 4096;
  constexpr size_t kMaxPeers = 16;
  std::vector<TPeer> peers;
  std::deque<TDatagram> queue;
  std::vector<unsigned char> buffer(65536);
  while (!stop) {
    const auto now = Clock::now();
    while (!queue.empty() && queue.front().due <= now) {
      const TDatagram& d = queue.front();
      const ssize_t sent = d.upstream ? send(d.fd, d.bytes.data(), d.bytes.size(), 0)
                                      : sendto(d.fd, d.bytes.data(), d.bytes.size(), 0,
                                               reinterpret_cast<const sockaddr*>(&d.to), sizeof d.to);
      // The server not listening (yet, or any more) is its business.
      if (sent < 0 && errno != ECONNREFUSED) std::perror("send");
      queue.pop_front();
    }
    int timeout = -1;
    if (!queue.empty())
      timeout = int(std::chrono::duration_cast<std::chrono::milliseconds>(queue.front().due - now).count()) + 1;
    std::vector<pollfd> fds{{listener, POLLIN, 0}};
    for (const TPeer& p : peers) fds.push_back({p.fd, POLLIN, 0});
    const int ready = poll(fds.data(), fds.size(), timeout);
    if (ready < 0) {
      if (errno == EINTR) continue;
      std::perror("poll");
      return 1;
    }
    const auto due = Clock::now() + std::chrono::milliseconds(delayMs);
    for (size_t i = 0; i < fds.size(); ++i) {
      if (!(fds[i].revents & (POLLIN | POLLERR))) continue;
      sockaddr_in from{};
      socklen_t fromLength = sizeof from;
      const ssize_t n =
          recvfrom(fds[i].fd, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
      if (n < 0 || queue.size() >= kMaxQueued) continue;
      if (i == 0) {
        TPeer* peer = nullptr;
        for (TPeer& p : peers)
          if (Same(p.from, from)) peer = &p;
        if (!peer) {
          if (peers.size() >= kMaxPeers) continue;
          const int fd = socket(AF_INET, SOCK_DGRAM, 0);
          if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&target), sizeof target) < 0) {
            if (fd >= 0) close(fd);
            continue;
          }
          peers.push_back({from, fd});
          peer = &peers.back();
        }
        queue.push_back({due, peer->fd, {}, true, {buffer.begin(), buffer.begin() + n}});
      } else {
        queue.push_back({due, listener, peers[i - 1].from, false, {buffer.begin(), buffer.begin() + n}});
      }
    }
  }
  return 0;
}
