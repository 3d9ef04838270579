#include "platform/Poller.h"

#include <sys/epoll.h>
#include <unistd.h>

#include "platform/TcpSocket.h"

TPoller::TPoller() : _fd(epoll_create1(EPOLL_CLOEXEC)) {}

TPoller::~TPoller() {
  if (_fd >= 0) close(_fd);
}

bool TPoller::Add(const TTcpSocket& socket, uint64_t key) {
  if (_fd < 0 || socket._fd < 0) return false;
  epoll_event e{};
  e.events = EPOLLIN | EPOLLRDHUP;
  e.data.u64 = key;
  return epoll_ctl(_fd, EPOLL_CTL_ADD, socket._fd, &e) == 0;
}

void TPoller::Watch(const TTcpSocket& socket, uint64_t key, bool reading) {
  if (_fd < 0 || socket._fd < 0) return;
  epoll_event e{};
  e.events = reading ? EPOLLIN | EPOLLRDHUP : 0u;
  e.data.u64 = key;
  epoll_ctl(_fd, EPOLL_CTL_MOD, socket._fd, &e);
}

void TPoller::Remove(const TTcpSocket& socket) {
  if (_fd < 0 || socket._fd < 0) return;
  epoll_ctl(_fd, EPOLL_CTL_DEL, socket._fd, nullptr);
}

std::vector<uint64_t> TPoller::Wait(int timeoutMs) {
  std::vector<uint64_t> keys;
  if (_fd < 0) return keys;
  epoll_event events[256];
  int n = epoll_wait(_fd, events, 256, timeoutMs < 0 ? 0 : timeoutMs);
  for (int i = 0; i < n; ++i) keys.push_back(events[i].data.u64);
  return keys;
}
