/*
 * Stores texts behind a count, reads them back within that count, and makes entities from class
 * names looked up in the type registry.
 */
#include "world/MapRecord.h"

#include "platform/Object.h"
#include "world/Entity.h"

void WriteMapText(TStream& stream, std::string_view text) {
  stream.WriteInt(static_cast<int32_t>(text.size()));
  stream.WriteString(text);
}

std::string ReadMapText(TStream& stream) {
  const int32_t n = stream.ReadInt();
  if (n < 0 || n > MAX_MAP_TEXT) throw TStreamReadException("text count " + std::to_string(n) + " out of range");
  // A negative difference skips the check below and leaves a short read to the stream.
  const int64_t left = stream.Size() - stream.Pos();
  if (left >= 0 && n > left) throw TStreamReadException("text of " + std::to_string(n) + " bytes past the end");
  return stream.ReadString(n);
}

void WriteShortMapText(TStream& stream, std::string_view text) {
  // Cut before the count is written, so the count fits one byte and matches the bytes that follow.
  if (text.size() > 255) text = text.substr(0, 255);
  stream.WriteByte(static_cast<int>(text.size()));
  stream.WriteString(text);
}

std::string ReadShortMapText(TStream& stream) { return stream.ReadString(stream.ReadByte()); }

EntityRef CreateEntityByName(std::string_view className) {
  const TTypeId* type = TTypeId::ForName(className);
  if (!type || !type->IsType(TEntity::StaticType()) || !type->CanCreate()) return nullptr;
  return ObjectCast<TEntity>(type->Create());
}
