// A client made by hand over ENet: it joins a server as the game does and
// keeps the packets the server sends it, for tests that read them.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "net/Packet.h"
#include "net/PacketStream.h"
#include "platform/ENetSocket.h"

struct TRawClient {
  ENetSocketRef socket;
  PacketStreamRef stream;
  std::vector<PacketRef> got;  // received, not yet taken
  int Id = -1;                 // the server's id for it, once joined
  int Pings = 0, Pongs = 0;    // for tests that count answers
};

// Connects the client to the server's port and sends the join request of a
// player with this name; the answer is left for the caller to wait for.
void ConnectRawClient(TRawClient& client, int port, const std::string& name);
// Moves what the client's stream received into got.
void CollectPackets(TRawClient& client);
// Takes the oldest packet with this id (that passes test, which reads it
// from the start) off the client's list, rewound; null when there is none.
PacketRef TakePacket(TRawClient& client, int id, const std::function<bool(TPacket&)>& test = {});
