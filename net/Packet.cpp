/*
 * Turns messages into length-prefixed frames and back, and sends them to one peer or to many. A
 * sender fills a packet through Stream, which writes into the bank Data; WriteFrame then frames
 * the bytes of Data, compressed when that is smaller. Recieve does the reverse and puts a new bank
 * and stream in the packet, so handlers read from position 0. Broadcast goes through Send for each
 * chosen client. The chat functions at the end fix one payload layout for both directions.
 */
#include "net/Packet.h"

#include <algorithm>
#include <exception>
#include <vector>

#include "core/Encoding.h"
#include "core/Log.h"
#include "net/NetworkClient.h"
#include "net/PacketStream.h"
#include "platform/Clock.h"

RF_REGISTER(TPacket) {
  t.Field("ID", &TPacket::ID);
  t.Field("DataLength", &TPacket::DataLength);
  t.Field("RecieveTime", &TPacket::RecieveTime);
  t.Field("_recieveOffset", &TPacket::_recieveOffset);
  t.Field("_compressed", &TPacket::_compressed);
}

int64_t TPacket::FramesWritten = 0;
int64_t TPacket::FramesDecoded = 0;
int64_t TPacket::CompressionSaved = 0;

// Data is declared before Stream in the class and so is built first; swapping the two declarations
// would hand the stream a null bank.
TPacket::TPacket() : Data(std::make_shared<TBank>()), Stream(std::make_shared<TBankStream>(Data)) {}

std::shared_ptr<TPacket> TPacket::Create(int id) {
  auto p = std::make_shared<TPacket>();
  p->ID = id;
  return p;
}

// Frames the whole bank, wherever Stream stands. An empty payload is valid and gives the three
// header bytes alone.
int TPacket::WriteFrame(TStream& stream) {
  const std::vector<uint8_t>& payload = Data->Data();
  // The id has seven bits on the wire, because the eighth marks compression; new ids must stay
  // below 128.
  int id = ID & 127;
  std::vector<uint8_t> packed;
  const std::vector<uint8_t>* chosen = &payload;
  // The smallest compressed form is 12 bytes (size, zlib header, one block,
  // checksum): a payload that short can never shrink, so zlib is not asked.
  if (payload.size() > MIN_COMPRESSED_SIZE) {
    packed = CompressBank(payload, COMPRESSION_LEVEL);
    // On a tie the plain payload wins, which spares the receiver the inflating.
    if (packed.size() < payload.size()) {
      // A compressed chat packet, id 7, goes out as 135, and Recieve takes the 128 off again.
      id += 128;
      CompressionSaved += static_cast<int64_t>(payload.size() - packed.size());
      chosen = &packed;
    }
  }
  // The length field would wrap and the peer would read garbage.
  if (chosen->size() > static_cast<size_t>(MAX_PAYLOAD)) {
    Log("Packet " + std::to_string(ID) + " was not sent, its payload of " + std::to_string(chosen->size()) +
            " bytes does not fit a frame.",
        1);
    return 0;
  }
  stream.WriteByte(id);
  stream.WriteShort(static_cast<int>(chosen->size()));
  stream.WriteBytes(chosen->data(), static_cast<int64_t>(chosen->size()));
  ++FramesWritten;
  return 1;
}

// The result is 0 on every path, so a caller cannot learn from it whether anything was sent.
int TPacket::Send(const StreamRef& stream, int flags, int channel, int raw) {
  if (!stream) return 0;
  try {
    if (raw) {
      WriteFrame(*stream);
    } else if (auto aux = std::dynamic_pointer_cast<TAuxSocketStream>(stream)) {
      aux->SendPacket(*this, flags, channel);
    }
  } catch (const std::exception&) {
    // A send on a broken connection is dropped; the connection's own state
    // tells the network service.
  }
  return 0;
}

int TPacket::Recieve(TStream& stream) {
  // Cleared before the first read, so a frame that fails halfway leaves an empty payload, not the
  // previous frame's.
  _compressed = 0;
  DataLength = 0;
  Data = std::make_shared<TBank>();
  Stream = std::make_shared<TBankStream>(Data);
  int ok = 1;
  try {
    int id = stream.ReadByte();
    if (id >= 128) {
      _compressed = 1;
      id -= 128;
    }
    ID = id;
    DataLength = stream.ReadShort();
    std::vector<uint8_t> payload(static_cast<size_t>(DataLength));
    stream.ReadBytes(payload.data(), DataLength);
    if (_compressed && DataLength > 0) {
      // The announced size comes first; refuse a bomb before inflating it.
      if (DataLength < 4) throw TCompressionError("compressed payload too short");
      // The size is little-endian: bytes 0, 0, 1, 0 announce 65536, one more than a chat packet
      // may unpack to but well within a world state's limit. The casts keep the top byte's shift
      // out of signed arithmetic.
      uint32_t announced = uint32_t(payload[0]) | uint32_t(payload[1]) << 8 | uint32_t(payload[2]) << 16 |
                           uint32_t(payload[3]) << 24;
      if (announced > static_cast<uint32_t>(MaxUnpacked(id)))
        throw TCompressionError("compressed payload announces " + std::to_string(announced) + " bytes");
      payload = DecompressBank(payload);
    }
    // Reached only when everything before succeeded. The stream must be rebuilt too, since the
    // earlier one still points at the empty bank.
    Data = std::make_shared<TBank>(std::move(payload));
    Stream = std::make_shared<TBankStream>(Data);
  } catch (const std::exception&) {
    ok = 0;
  }
  // Refused frames are also stamped and counted.
  RecieveTime = MilliSecs();
  ++FramesDecoded;
  return ok;
}

// Expects the id without its compression bit. An id not listed gets the small limit, so a new
// packet with large payloads must be added here.
int TPacket::MaxUnpacked(int id) {
  switch (id) {
    case PACKET_CLIENT_CONNECTED:
    case PACKET_CLIENT_LIST:
    case PACKET_MAP_CHANGED:
    case PACKET_CREATE_OBJECT:
    case PACKET_WORLD_STATE:
    case PACKET_WORLD_EVENT:
    case PACKET_SYNC_STATE:
    case PACKET_SET_FLAG:
    case PACKET_DYNAMIC_PATHS:
    case PACKET_CLIENT_STATE:
    case PACKET_CONNECT:
      return MAX_UNPACKED_PAYLOAD;
    default:
      return MAX_PAYLOAD;
  }
}

int TPacket::Broadcast(int target, const TNetworkClient* exclude, int flags, int channel) {
  // Sending never changes the list, but a copy keeps that a non-issue.
  std::vector<NetworkClientRef> clients = TNetworkClient::Clients();
  for (const NetworkClientRef& c : clients) {
    // A null exclude matches no client, so nobody is left out.
    if (!c->_stream || c.get() == exclude) continue;
    if (target != -1 && c->_id != target) continue;
    Send(c->_stream, flags, channel, 0);
  }
  return 0;
}

std::string PacketIDToString(int id) {
  // The index is the id; the empty entries at 0 and 8 hold the later names in place.
  static const char* const names[] = {"",
                                      "ping",
                                      "pong",
                                      "client_ping",
                                      "client_connected",
                                      "client_disconnected",
                                      "client_list",
                                      "chat",
                                      "",
                                      "map_changed",
                                      "player_spawn_request",
                                      "player_spawn",
                                      "network_entity_data",
                                      "create_object",
                                      "player_input",
                                      "player_state",
                                      "world_state",
                                      "world_event",
                                      "sync_state",
                                      "set_flag",
                                      "rank_change",
                                      "achievement_unlocked"};
  if (id < 0 || id >= static_cast<int>(std::size(names))) return "";
  return names[id];
}

// The order and the 4-byte text count must match ReadChatPacket. The text "hi" makes 4 + 4 + 4 + 2
// + 1 = 15 payload bytes.
PacketRef ChatPacket(const std::string& text, int to, int from, int action) {
  auto p = TPacket::Create(PACKET_CHAT);
  p->Stream->WriteInt(to);
  p->Stream->WriteInt(from);
  WritePacketText(*p->Stream, text, 4);
  p->Stream->WriteByte(action);
  return p;
}

TChatPacket ReadChatPacket(TStream& stream) {
  TChatPacket line;
  line.To = stream.ReadInt();
  line.From = stream.ReadInt();
  line.Text = ReadPacketText(stream, 4);
  line.Action = stream.ReadByte();
  return line;
}
