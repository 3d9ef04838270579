// Readiness of many sockets at once (epoll): a server that holds thousands
// of mostly idle connections asks the system which ones have something to
// read, instead of polling each on every pass.
//
//   TPoller poller;
//   poller.Add(*listener, 0);
//   poller.Add(*peer, 17);               // 17: the caller's own key for it
//   for (uint64_t key : poller.Wait(10)) ...   // keys whose sockets are readable
//
// A socket that closes leaves the set by itself; Remove is for one that stays
// open but should no longer be watched. Another thread may Wake a waiting
// poller: its Wait then reports the key given to AddWaker.
#pragma once

#include <cstdint>
#include <vector>

class TTcpSocket;

class TPoller {
 public:
  TPoller();
  ~TPoller();
  TPoller(const TPoller&) = delete;
  TPoller& operator=(const TPoller&) = delete;

  // Watches the socket for incoming bytes and its peer's close; false when
  // the socket is closed or the system refused.
  bool Add(const TTcpSocket& socket, uint64_t key);
  // Stops or resumes watching for incoming bytes (a closed peer is always
  // reported while watched): a peer whose replies wait unread is not read.
  // With writing, the socket is also reported once it takes more bytes.
  void Watch(const TTcpSocket& socket, uint64_t key, bool reading, bool writing = false);
  void Remove(const TTcpSocket& socket);
  // Keys of the sockets ready now, waiting at most timeoutMs (0: not at all).
  std::vector<uint64_t> Wait(int timeoutMs);
  // Wake (from any thread) ends a Wait, which reports key; false when the
  // system refused.
  bool AddWaker(uint64_t key);
  void Wake();

 private:
  int _fd = -1;
  int _wakeFd = -1;
  uint64_t _wakeKey = 0;
};
