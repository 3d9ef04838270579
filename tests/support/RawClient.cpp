/*
 * Joins a server over a loopback TCP socket and buffers its packets. ConnectRawClient sends the
 * hello without reading a reply. CollectPackets has to run before TakePacket can find anything,
 * since TakePacket searches only the got list and does not poll the stream.
 */
#include "support/RawClient.h"

#include <gtest/gtest.h>

#include "net/Network.h"
#include "net/NetworkClient.h"

void ConnectRawClient(TRawClient& client, int port, const std::string& name) {
  client.socket = ENet_CreateTCPSocket(0, 0);
  EXPECT_EQ(ENet_ConnectSocket(client.socket, 0x7f000001, port, 0, 1, 5000), 1);
  client.stream = TAuxSocketStream::CreateAux(client.socket, 1);
  auto hello = TPacket::Create(PACKET_CONNECT);
  hello->Stream->WriteByte(1);
  hello->Stream->WriteInt(TNetwork::PROTOCOL_VERSION);
  TNetworkClient record;
  record._gameProfile->Username = name;
  record.Save(*hello->Stream);
  WritePacketText(*hello->Stream, "", 4);
  hello->Stream->WriteInt(0);
  hello->Send(client.stream);
}

void CollectPackets(TRawClient& client) {
  client.stream->Update(0);
  while (PacketRef p = client.stream->PopPacket()) client.got.push_back(p);
}

PacketRef TakePacket(TRawClient& client, int id, const std::function<bool(TPacket&)>& test) {
  for (auto it = client.got.begin(); it != client.got.end(); ++it) {
    if ((*it)->ID != id) continue;
    (*it)->Stream->Seek(0);
    // Reading in test moves the stream's position, hence the rewinds around it; a packet it
    // refuses stays in the list.
    if (test && !test(**it)) continue;
    (*it)->Stream->Seek(0);
    // Copied first, because erase destroys the list's own reference.
    PacketRef found = *it;
    client.got.erase(it);
    return found;
  }
  return nullptr;
}
