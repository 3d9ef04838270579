// Texts in packets and profile records, in an object of their own: the
// master server writes profiles with them and links none of the game's
// network for that.
#include <string>

#include "net/Packet.h"

void WritePacketText(TStream& stream, std::string_view text, int width) {
  size_t limit = width == 1 ? 255u : width == 2 ? 65535u : 0x7fffffffu;
  if (text.size() > limit) text = text.substr(0, limit);
  int n = static_cast<int>(text.size());
  if (width == 1) stream.WriteByte(n);
  else if (width == 2) stream.WriteShort(n);
  else stream.WriteInt(n);
  stream.WriteString(text);
}

std::string ReadPacketText(TStream& stream, int width) {
  int64_t n = width == 1 ? stream.ReadByte() : width == 2 ? stream.ReadShort() : stream.ReadInt();
  if (n < 0) throw TStreamReadException("negative text length " + std::to_string(n));
  int64_t left = stream.Size() - stream.Pos();
  if (stream.Size() >= 0 && n > left)
    throw TStreamReadException("text of " + std::to_string(n) + " characters with " + std::to_string(left) + " bytes left");
  return stream.ReadString(n);
}
