// Holds every packet routed into a TUN device for a fixed time and then
// hands it back to the kernel, which routes it on: the test network's
// stand-in for a long link (the kernel here has no netem).
//
//   rf_delay_link <tun device> <delay ms>
#include <fcntl.h>
#include <linux/if.h>
#include <linux/if_tun.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cerrno>
#include <cstring>
#include <deque>
#include <vector>

namespace {

volatile sig_atomic_t stop = 0;
void Stop(int) { stop = 1; }

using Clock = std::chrono::steady_clock;

struct TPacket {
  Clock::time_point due;
  std::vector<unsigned char> bytes;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <tun device> <delay ms>\n", argv[0]);
    return 2;
  }
  const int delayMs = std::atoi(argv[2]);
  const int fd = open("/dev/net/tun", O_RDWR);
  if (fd < 0) {
    std::perror("/dev/net/tun");
    return 1;
  }
  ifreq ifr{};
  ifr.ifr_flags = IFF_TUN | IFF_NO_PI;
  std::strncpy(ifr.ifr_name, argv[1], IFNAMSIZ - 1);
  if (ioctl(fd, TUNSETIFF, &ifr) < 0) {
    std::perror("TUNSETIFF");
    return 1;
  }
  signal(SIGTERM, Stop);
  signal(SIGINT, Stop);
  std::printf("delaying %s by %d ms\n", argv[1], delayMs);
  std::fflush(stdout);
  // A queue this long at the test's rates is a flood: what is past it drops,
  // as a full router queue would.
  constexpr size_t kMaxQueued = 4096;
  std::deque<TPacket> queue;
  std::vector<unsigned char> buffer(65536);
  while (!stop) {
    int timeout = -1;
    const auto now = Clock::now();
    while (!queue.empty() && queue.front().due <= now) {
      const std::vector<unsigned char>& p = queue.front().bytes;
      if (write(fd, p.data(), p.size()) < 0 && errno != EINVAL) std::perror("write");
      queue.pop_front();
    }
    if (!queue.empty())
      timeout = int(std::chrono::duration_cast<std::chrono::milliseconds>(queue.front().due - now).count()) + 1;
    pollfd pfd{fd, POLLIN, 0};
    const int ready = poll(&pfd, 1, timeout);
    if (ready < 0) {
      if (errno == EINTR) continue;
      std::perror("poll");
      return 1;
    }
    if (ready == 0 || !(pfd.revents & POLLIN)) continue;
    const ssize_t n = read(fd, buffer.data(), buffer.size());
    if (n <= 0) continue;
    if (queue.size() >= kMaxQueued) continue;
    queue.push_back({Clock::now() + std::chrono::milliseconds(delayMs), {buffer.begin(), buffer.begin() + n}});
  }
  return 0;
}
