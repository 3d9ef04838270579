// Feeds arbitrary bytes, as a peer on the Internet would send them, to a
// master server running in this process over a real loopback connection:
// frames of every message (the server answers each), broken headers and
// payloads, oversized announcements. Nothing may crash, and the peer's
// connection ends without taking the server down.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "net/MasterServer.h"
#include "platform/Clock.h"
#include "platform/TcpSocket.h"

namespace {

TMasterServer& Server() {
  static TMasterServer* server = [] {
    auto* s = new TMasterServer();
    TMasterServerConfig cfg;
    cfg.Listen_Address = "127.0.0.1";
    cfg.Listen_Port = 0;
    cfg.Database = ":memory:";
    cfg.Mail_Program = "/bin/true";
    if (!s->Start(cfg)) std::abort();
    return s;
  }();
  return *server;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TMasterServer& server = Server();
  TcpSocketRef peer = TTcpSocket::Connect("127.0.0.1", server.Port());
  if (!peer) std::abort();
  // The server reads while the peer writes: a large input never blocks.
  size_t sent = 0;
  for (int pass = 0; pass < 2000 && sent < size; ++pass) {
    int64_t n = peer->SendSome(data + sent, static_cast<int64_t>(size - sent));
    if (n < 0) break;  // the server dropped the peer
    sent += static_cast<size_t>(n);
    server.Update();
  }
  // Let it read the rest and answer, taking what it sends; then hang up.
  uint8_t sink[65536];
  for (int pass = 0; pass < 20; ++pass) {
    server.Update();
    while (peer->ReadAvail() > 0 && peer->Recv(sink, sizeof sink) > 0) {
    }
  }
  peer->Close();
  for (int pass = 0; pass < 1000 && !server.Connections().empty(); ++pass) {
    server.Update();
    if (pass > 10) Delay(1);
  }
  if (!server.Connections().empty()) std::abort();  // a hung-up peer stayed
  return 0;
}
