// The other end of a master-server connection in tests: a plain socket that
// sends messages and decodes what arrives, without running any reaction.
#pragma once

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "net/MasterMessages.h"
#include "platform/TcpSocket.h"

namespace fixtures {

class RawPeer {
 public:
  explicit RawPeer(TcpSocketRef socket) : _socket(std::move(socket)) {}
  // Connects to 127.0.0.1:port.
  // With from, the connection comes from that loopback address (127.x.y.z):
  // the master server sees another machine.
  static RawPeer To(int port, const std::string& from = "") {
    return RawPeer(TTcpSocket::Connect("127.0.0.1", port, from));
  }

  const TcpSocketRef& Socket() const { return _socket; }
  void Write(const std::vector<uint8_t>& bytes) { _socket->Send(bytes.data(), static_cast<int64_t>(bytes.size())); }
  void Send(TMasterMessage& m, const TMasterMessage* replyTo = nullptr) {
    if (replyTo) m.TransactionID = replyTo->TransactionID;
    Write(m.Encode());
  }
  // The next whole message, or null when none arrives within ms (real time).
  MasterMessageRef Next(int ms = 5000) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
      if (MasterMessageRef m = TakeFrame()) return m;
      int n = _socket->ReadAvail();
      if (n > 0) {
        std::vector<uint8_t> chunk(static_cast<size_t>(n));
        int64_t got = _socket->Recv(chunk.data(), n);
        _buffer.insert(_buffer.end(), chunk.begin(), chunk.begin() + got);
        continue;
      }
      if (std::chrono::steady_clock::now() >= deadline || !_socket->Connected()) return nullptr;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  // The next message of class T, skipping others (pings and the like).
  template <class T>
  std::shared_ptr<T> NextOf(int ms = 5000) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < deadline) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      MasterMessageRef m = Next(static_cast<int>(left.count()) + 1);
      if (!m) return nullptr;
      if (auto t = ObjectCast<T>(m)) return t;
    }
    return nullptr;
  }

 private:
  MasterMessageRef TakeFrame() {
    if (_buffer.size() < 8) return nullptr;
    int32_t size;
    std::memcpy(&size, _buffer.data() + 4, 4);
    if (size < 0) size = 0;
    if (_buffer.size() < 8 + static_cast<size_t>(size)) return nullptr;
    auto bank = std::make_shared<TBank>(_buffer.data(), 8 + static_cast<size_t>(size));
    _buffer.erase(_buffer.begin(), _buffer.begin() + 8 + size);
    TBankStream in(bank);
    int payload = 0;
    MasterMessageRef m = TMasterMessage::RecvHeader(in, payload);
    m->RecvPayload(in, payload);
    return m;
  }
  TcpSocketRef _socket;
  std::vector<uint8_t> _buffer;
};

}  // namespace fixtures
