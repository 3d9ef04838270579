// Reading and writing the pieces map records are made of.
//
// A text is an int32 count followed by one byte per character. Counts come
// from files that mods and servers hand us, so ReadMapText checks them
// against the bytes left before allocating. Entity records are written by
// each class's own Save (its fields first, then its base class's), ending
// with TEntity's base record:
//
//   void TLamp::Save(TStream& s) { s.WriteFloat(Radius); TEntity::Save(s); }
//
// CreateEntityByName makes only registered classes derived from TEntity,
// so a hostile class name cannot make a layer or a script object.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/Stream.h"

class TEntity;
using EntityRef = std::shared_ptr<TEntity>;

// Longest text a map record may hold.
constexpr int32_t MAX_MAP_TEXT = 1 << 20;

void WriteMapText(TStream& stream, std::string_view text);
// Throws TStreamReadException for a negative count, one above the cap or
// beyond the end of the stream.
std::string ReadMapText(TStream& stream);
// Texts behind a one-byte count keep at most 255 characters.
void WriteShortMapText(TStream& stream, std::string_view text);
std::string ReadShortMapText(TStream& stream);

// A new entity of the named class, or null when no class of that name
// derives from TEntity or it cannot be made.
EntityRef CreateEntityByName(std::string_view className);
