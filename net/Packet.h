// Game-protocol messages between a game server and its clients.
//
// Every message is one TPacket: a one-byte packet id, a 16-bit payload
// length and the payload, sent as one reliable ENet packet (the frame) on
// one of three channels. The payload is zlib-compressed (CompressBank at
// level 5) whenever that makes it smaller; the id then carries 128.
//
//   auto p = TPacket::Create(PACKET_CHAT);
//   p->Stream->WriteInt(-1);
//   WritePacketText(*p->Stream, "hello", 4);
//   p->Send(TNetwork::Stream);                    // a client, to its server
//   p->Broadcast(-1, nullptr);                    // the server, to everyone
//
// Payload fields: Byte unsigned 8 bits, Short unsigned 16, Int signed 32,
// Float IEEE single, little-endian; a text is a count of 1, 2 or 4 bytes and
// one byte per character. A received frame that is malformed is refused by
// Recieve (0) and never reaches a handler.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/Object.h"
#include "platform/Stream.h"

class TNetworkClient;

// Packet ids; the catalogue of payloads is with each handler.
enum : int {
  PACKET_PING = 1,                   // C to S: Int client clock (ignored)
  PACKET_PONG = 2,                   // S to C: Int server clock
  PACKET_CLIENT_PING = 3,            // C to S: Int ping; S to all: Int id, Int ping
  PACKET_CLIENT_CONNECTED = 4,       // S to all but the newcomer: client record
  PACKET_CLIENT_DISCONNECTED = 5,    // S to all: Int id
  PACKET_CLIENT_LIST = 6,            // S to newcomer: Int N, N client records
  PACKET_CHAT = 7,                   // Int to, Int from, Text(Int), Byte action
  PACKET_MAP_CHANGED = 9,            // S to all or one
  PACKET_PLAYER_SPAWN_REQUEST = 10,  // C to S: empty
  PACKET_PLAYER_SPAWN = 11,          // S to all: Int uid, Byte spawner (254 none)
  PACKET_NETWORK_ENTITY_DATA = 12,   // never sent
  PACKET_CREATE_OBJECT = 13,         // S to all or one: Text(Int) class, state record
  PACKET_PLAYER_INPUT = 14,          // owner C to S: Byte bits, Float X, Float Y, Byte facing
  PACKET_PLAYER_STATE = 15,          // owner C to S: Byte box, Byte typing, Byte reloading
  PACKET_WORLD_STATE = 16,           // S to each C, channel 1: world snapshot
  PACKET_WORLD_EVENT = 17,           // channel 2: world event
  PACKET_SYNC_STATE = 18,            // S to C: game-state block
  PACKET_SET_FLAG = 19,              // S to all: Text(Int) name, Text(Int) value
  PACKET_RANK_CHANGE = 20,           // C to S: Int rank; S to all: Int id, Int rank
  PACKET_ACHIEVEMENT_UNLOCKED = 21,  // C to S: Text(Int) name
  PACKET_DYNAMIC_PATHS = 22,         // S to all or one: Int N, N Text(Byte)
  PACKET_PLAYER_DESPAWN = 30,        // S to all: Byte client id
  PACKET_KICK = 31,                  // S to one: Text(Int) reason
  PACKET_VOTE_CALL = 40,             // C to S: Byte kind, Text(Byte) arg; S to all: + Byte caller
  PACKET_VOTE_YES = 41,              // C to S: empty; S to all: Byte voter
  PACKET_VOTE_NO = 42,               // C to S: empty; S to all: Byte voter
  PACKET_VOTE_RESULT = 43,           // S to all: Byte passed
  PACKET_CLIENT_STATE = 44,          // Int id, client record
  PACKET_CONNECT = 100,              // the join handshake, both ways
};

// ENet channels and the reliable flag every packet is sent with.
enum : int { CHANNEL_CONTROL = 0, CHANNEL_SNAPSHOTS = 1, CHANNEL_EVENTS = 2 };
inline constexpr int PACKET_RELIABLE = 1;
// Client id on the wire for "no client" (world-event arguments, spawns).
inline constexpr int NO_CLIENT_ID = 254;

class TPacket : public TObject {
  RF_CLASS(TPacket, TObject)
 public:
  static constexpr int HEADER_SIZE = 3;
  static constexpr int COMPRESSION_LEVEL = 5;
  // Largest payload a frame can carry (the length field is 16 bits).
  static constexpr int MAX_PAYLOAD = 65535;
  // Largest payload a compressed frame may unpack to; a larger announced
  // size is refused before anything is inflated.
  static constexpr int MAX_UNPACKED_PAYLOAD = 4 * 1024 * 1024;
  // Largest payload a compressed frame of this id may unpack to: what the
  // server's snapshots, lists and records need for theirs, a frame's own
  // limit for every other id (chat, votes, input ...).
  static int MaxUnpacked(int id);
  // Fewest bytes CompressBank ever gives.
  static constexpr size_t MIN_COMPRESSED_SIZE = 12;

  TPacket();
  // A new packet with this id, an empty payload and its stream at 0.
  static std::shared_ptr<TPacket> Create(int id);

  // raw 0: hands the packet to stream, which must be a packet stream
  // (TAuxSocketStream); anything else is ignored. raw 1: writes the frame
  // to stream. Errors are swallowed (a payload too large for a frame is
  // logged and not sent). Returns 0.
  int Send(const StreamRef& stream, int flags = PACKET_RELIABLE, int channel = CHANNEL_CONTROL, int raw = 0);
  // Writes the frame; 1 when written, 0 when the payload cannot be framed
  // (over MAX_PAYLOAD even compressed) or the stream failed.
  int WriteFrame(TStream& stream);
  // Decodes one frame from stream. 1 when the frame was whole and sound;
  // 0 when it ended early or its compressed payload is damaged or too large
  // (the packet's payload is then empty and it must not be handled).
  int Recieve(TStream& stream);
  // Server: sends the packet to every client that has a stream, when target
  // is -1 or the client's id, except exclude (may be null). Returns 0.
  int Broadcast(int target = -1, const TNetworkClient* exclude = nullptr, int flags = PACKET_RELIABLE,
                int channel = CHANNEL_CONTROL);

  int32_t ID = 0;
  BankRef Data;
  std::shared_ptr<TBankStream> Stream;
  int32_t DataLength = 0;   // payload length as framed (compressed length when compressed)
  int32_t RecieveTime = 0;  // MilliSecs when decoded; 0 for an outgoing packet
  int32_t _recieveOffset = 0;
  int32_t _compressed = 0;  // 1 when the received frame was compressed

  // Frames written and decoded (console statistics), bytes saved by compression.
  static int64_t FramesWritten;
  static int64_t FramesDecoded;
  static int64_t CompressionSaved;
};
using PacketRef = std::shared_ptr<TPacket>;

// The packet's name for ids 1 to 7 and 9 to 21; "" for every other id.
std::string PacketIDToString(int id);

// A text as a count of width bytes (1, 2 or 4) and one byte per character;
// a text longer than the count can say is cut.
void WritePacketText(TStream& stream, std::string_view text, int width);
// Reads such a text; a negative count or one past the data throws
// TStreamReadException.
std::string ReadPacketText(TStream& stream, int width);

// The line a PACKET_CHAT carries.
struct TChatPacket {
  int To = 0, From = 0;
  std::string Text;
  int Action = 0;
};
PacketRef ChatPacket(const std::string& text, int to, int from, int action);
// Reads the line; a text past the data throws TStreamReadException.
TChatPacket ReadChatPacket(TStream& stream);
