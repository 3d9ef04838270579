/*
 * Wraps one epoll instance. The caller's key is stored with each registration and handed back by
 * Wait when that descriptor is ready. Registrations are level-triggered, so a socket with bytes
 * left unread is reported again by the next Wait. The waker is an eventfd in the same set.
 */
#include "platform/Poller.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include "platform/TcpSocket.h"

TPoller::TPoller() : _fd(epoll_create1(EPOLL_CLOEXEC)) {}

TPoller::~TPoller() {
  if (_fd >= 0) close(_fd);
  if (_wakeFd >= 0) close(_wakeFd);
}

bool TPoller::Add(const TTcpSocket& socket, uint64_t key) {
  if (_fd < 0 || socket._fd < 0) return false;
  epoll_event e{};
  e.events = EPOLLIN | EPOLLRDHUP;
  e.data.u64 = key;
  return epoll_ctl(_fd, EPOLL_CTL_ADD, socket._fd, &e) == 0;
}

void TPoller::Watch(const TTcpSocket& socket, uint64_t key, bool reading, bool writing) {
  if (_fd < 0 || socket._fd < 0) return;
  epoll_event e{};
  e.events = (reading ? EPOLLIN | EPOLLRDHUP : 0u) | (writing ? EPOLLOUT : 0u);
  e.data.u64 = key;
  // MOD replaces the stored key as well as the events, and works only on a socket already added.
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
  // A negative timeout would make epoll_wait block without limit, so it becomes 0. On failure n is
  // -1 and the result is empty.
  int n = epoll_wait(_fd, events, 256, timeoutMs < 0 ? 0 : timeoutMs);
  for (int i = 0; i < n; ++i) {
    if (_wakeFd >= 0 && events[i].data.u64 == _wakeKey) {
      uint64_t count = 0;
      ssize_t got = read(_wakeFd, &count, sizeof count);  // drained: the next Wake signals again
      (void)got;
    }
    keys.push_back(events[i].data.u64);
  }
  return keys;
}

bool TPoller::AddWaker(uint64_t key) {
  if (_fd < 0 || _wakeFd >= 0) return false;
  _wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (_wakeFd < 0) return false;
  _wakeKey = key;
  epoll_event e{};
  e.events = EPOLLIN;
  e.data.u64 = key;
  if (epoll_ctl(_fd, EPOLL_CTL_ADD, _wakeFd, &e) == 0) return true;
  close(_wakeFd);
  _wakeFd = -1;
  return false;
}

// The eventfd's counter holds a Wake that comes before Wait, and several merge into one report.
void TPoller::Wake() {
  if (_wakeFd < 0) return;
  uint64_t one = 1;
  ssize_t put = write(_wakeFd, &one, sizeof one);
  (void)put;
}
