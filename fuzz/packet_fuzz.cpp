// Feeds arbitrary bytes to the game protocol as a peer would send them: one
// frame through the decoder and, when it decodes, through a client's
// dispatcher and a server client's. Handlers may throw read errors (the
// network service drops the packet or the client); nothing may crash.
#include <cstddef>
#include <cstdint>
#include <exception>

#include "net/Network.h"
#include "net/NetworkClient.h"
#include "net/Packet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto bank = std::make_shared<TBank>(data, size);
  TBankStream in(bank, true, false);
  TPacket packet;
  if (!packet.Recieve(in) || !in.Eof()) return 0;

  TNetworkClient::Create()->_id = 1;
  try {
    TNetwork::IsServer = 0;
    TNetwork::ProcessPacket(packet);
  } catch (const std::exception&) {
  }
  packet.Stream->Seek(0);
  try {
    TNetwork::IsServer = 1;
    auto sender = TNetworkClient::Create();
    sender->_id = 2;
    sender->ProcessPacket(packet);
  } catch (const std::exception&) {
  }
  TNetwork::Reset();
  return 0;
}
