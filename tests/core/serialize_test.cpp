/*
 * Checks file checksums, the bit stream, and the object records that WriteObject writes and
 * ReadObject turns back into objects. The classes at the top register their fields by name, and
 * those registrations decide what a record holds and in which order, so the byte counts and forged
 * records further down depend on them. Bytes and StreamOf turn a stream into text and back, which
 * lets a test compare, cut or invent a record.
 */
#include "core/Serialize.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "platform/Process.h"
#include "platform/TempDir.h"

namespace {

// Classes that exercise every kind of field the record carries or skips.
class TSerBase : public TObject {
  RF_CLASS(TSerBase, TObject)
 public:
  int32_t Id = 7;
  std::string Name = "base";
};

class TSerAll : public TSerBase {
  RF_CLASS(TSerAll, TSerBase)
 public:
  uint8_t B = 1;
  int16_t S = 2;
  int64_t L = 3;
  float F = 4.5f;
  double D = 6.25;
  int32_t Secret = 99;             // DoNotSerialize
  ObjectRef Any;                   // plain reference: nested record
  std::shared_ptr<TSerBase> Typed; // specific class: left out
  std::vector<std::string> List;   // lists: left out
};

class TSerOther : public TObject {
  RF_CLASS(TSerOther, TObject)
 public:
  int32_t X = 0;
};

}  // namespace

RF_REGISTER(TSerBase) {
  t.Field("Id", &TSerBase::Id);
  t.Field("Name", &TSerBase::Name);
}
// In a record the base class's Id and Name come before these fields, which follow in the order
// registered here. Moving or adding a line changes the bytes that the size and depth tests spell
// out.
RF_REGISTER(TSerAll) {
  t.Field("B", &TSerAll::B);
  t.Field("S", &TSerAll::S);
  t.Field("L", &TSerAll::L);
  t.Field("F", &TSerAll::F);
  t.Field("D", &TSerAll::D);
  t.Field("Secret", &TSerAll::Secret).Meta("DoNotSerialize", "1");
  t.Field("Any", &TSerAll::Any);
  t.Field("Typed", &TSerAll::Typed);
  t.Field("List", &TSerAll::List);
}
RF_REGISTER(TSerOther) { t.Field("X", &TSerOther::X); }

namespace {

std::string Bytes(TBankStream& s) { return std::string(s.Bank()->Data().begin(), s.Bank()->Data().end()); }

// Takes a std::string so that zero bytes inside a record survive; callers give the length where
// the text contains them.
TBankStream StreamOf(const std::string& bytes) {
  return TBankStream(std::make_shared<TBank>(std::vector<uint8_t>(bytes.begin(), bytes.end())), true, false);
}

// ---------------------------------------------------------------- FileMD5

class FileMD5Test : public TempDirTest {};

TEST_F(FileMD5Test, EqualsMd5sumOfARealFile) {
  // Sizes around the buffer size and 64-byte blocks.
  std::mt19937 rng(5);
  // 55 bytes is the longest content whose MD5 padding still fits in one 64-byte block, and 64
  // bytes forces a second block.
  for (size_t size : {size_t{0}, size_t{55}, size_t{64}, size_t{1000}, size_t{300001}}) {
    std::string content(size, '\0');
    for (char& c : content) c = static_cast<char>(rng());
    Put("f.bin", content);
    auto p = TProcess::Create({"md5sum", root + "/f.bin"});
    ASSERT_TRUE(p);
    while (!p->IOAvailable() && p->Status()) usleep(1000);
    // md5sum prints 32 hex digits and then the file name, so only the digits are kept.
    std::string expected = p->ReadLine().substr(0, 32);
    ASSERT_EQ(expected.size(), 32u);
    EXPECT_EQ(FileMD5("f.bin"), expected) << size;
    EXPECT_EQ(FileMD5("f.bin", 64), expected) << size;
    EXPECT_EQ(FileMD5("F.BIN", 100), expected) << "case-matched location, buffer rounded up";
  }
}

TEST_F(FileMD5Test, MissingFileGivesEmptyText) { EXPECT_EQ(FileMD5("nothing.here"), ""); }

// ---------------------------------------------------------------- TBitStream

TEST(BitStream, SignedValueIsMagnitudeThenSignBit) {
  auto base = std::make_shared<TBankStream>();
  TBitStream bits(base);
  bits.WriteBitInt(-3, 8);
  // Bits fill a byte from its lowest one: 3 sets bits 0 and 1, and the sign lands in bit 7, giving
  // 0x03 + 0x80 = 0x83. The eight bits complete the byte, so no flush is needed before reading.
  EXPECT_EQ(Bytes(*base), std::string("\x83", 1));  // 3 in 7 bits, then 1
  base->Seek(0);
  TBitStream reader(base);
  EXPECT_EQ(reader.ReadBitInt(8), -3);
}

TEST(BitStream, BitsAndBytesInterleave) {
  struct Case {
    int value, bits;
  };
  // One bit goes to the sign, so 4 bits hold up to 7 and 12 bits up to 2047. A width of 1 is the
  // exception: 1 reads back as 1, with no sign.
  const Case cases[] = {{1, 1}, {0, 1}, {5, 4}, {-5, 4}, {1000, 12}, {-1000, 12}, {0x7FFFFFFF, 32}, {-0x7FFFFFFF, 32}};
  auto base = std::make_shared<TBankStream>();
  TBitStream w(base);
  for (const Case& c : cases) {
    w.WriteBitInt(c.value, c.bits);
    w.WriteByte(0xA5);  // a whole byte in the middle of bits
  }
  w.WriteInt(123456);
  w.FlushBits();
  // Starts with the 32 bits of the final WriteInt. The cases add 98 bits of values and 8 bytes of
  // 8 bits, 194 bits in all, which rounds up to 25 bytes. Padding each whole byte to a boundary
  // would make the stream longer.
  int totalBits = 32;
  for (const Case& c : cases) totalBits += c.bits + 8;
  EXPECT_EQ(base->Size(), (totalBits + 7) / 8);
  base->Seek(0);
  TBitStream r(base);
  for (const Case& c : cases) {
    EXPECT_EQ(r.ReadBitInt(c.bits), c.value) << c.bits;
    EXPECT_EQ(r.ReadByte(), 0xA5);
  }
  EXPECT_EQ(r.ReadInt(), 123456);
}

TEST(BitStream, PositionCountsPendingBitsAndEndOfDataThrows) {
  auto base = std::make_shared<TBankStream>();
  TBitStream w(base);
  EXPECT_EQ(w.Pos(), 0);
  w.WriteBit(1);
  EXPECT_EQ(w.Pos(), 1);
  EXPECT_EQ(w.Size(), 1);
  // The bit waits in the bit stream until its byte is full or flushed, although Pos and Size
  // already count the started byte.
  EXPECT_EQ(base->Size(), 0);
  w.FlushBits();
  EXPECT_EQ(base->Size(), 1);
  EXPECT_EQ(w.Pos(), 1);
  w.FlushBits();  // nothing pending: nothing written
  EXPECT_EQ(base->Size(), 1);
  base->Seek(0);
  TBitStream r(base);
  // The flush filled the other seven bits with zeros, so they read as data and only the ninth read
  // runs out.
  for (int i = 0; i < 8; ++i) EXPECT_EQ(r.ReadBit(), i == 0 ? 1 : 0);
  EXPECT_THROW(r.ReadBit(), TStreamReadException);
  // Widths from 1 to 32 are accepted. The reader is at its end here, so getting invalid_argument
  // shows that the width is checked before anything is read.
  EXPECT_THROW(r.ReadBitInt(0), std::invalid_argument);
  EXPECT_THROW(w.WriteBitInt(1, 33), std::invalid_argument);
}

// ---------------------------------------------------------------- objects

TEST(Serialize, GoldenBytesOfAFlatRecord) {
  TSerOther o;
  o.X = 0x01020304;
  TBankStream s;
  WriteObject(s, &o);
  // One length byte and nine letters name the class, then X follows with its lowest byte first: 1
  // + 9 + 4 = 14 bytes.
  EXPECT_EQ(Bytes(s), std::string("\x09TSerOther\x04\x03\x02\x01", 14));
}

TEST(Serialize, EveryFieldKindRoundTrips) {
  auto o = std::make_shared<TSerAll>();
  o->Id = -42;
  o->Name = std::string("na\0me\xff", 6);
  o->B = 200;
  o->S = -2;
  o->L = -(int64_t{1} << 40);
  o->F = 1.5f;
  o->D = -0.1;
  o->Secret = 5;
  auto inner = std::make_shared<TSerOther>();
  inner->X = 77;
  o->Any = inner;
  o->Typed = std::make_shared<TSerBase>();
  o->List = {"a"};

  TBankStream s;
  // The sum below is 59 bytes. A class name has a one-byte length in front of it, while the text
  // field Name has a four-byte length, so its embedded zero is carried like any other character.
  WriteObject(s, o);
  // name, Id, Name, B, S, L, F, D, nested record; Secret, Typed and List left out
  EXPECT_EQ(s.Size(), 1 + 7 + 4 + 4 + 6 + 1 + 2 + 8 + 4 + 8 + (1 + 9 + 4));
  s.Seek(0);
  // The base type given here is only a limit on what may come back; the record's own class name
  // decides that a TSerAll is made.
  auto back = ObjectCast<TSerAll>(ReadObject(s, TSerBase::StaticType()));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->Id, -42);
  EXPECT_EQ(back->Name, o->Name);
  EXPECT_EQ(back->B, 200);
  EXPECT_EQ(back->S, -2);
  EXPECT_EQ(back->L, o->L);
  EXPECT_EQ(back->F, 1.5f);
  EXPECT_EQ(back->D, -0.1);
  EXPECT_EQ(back->Secret, 99) << "left out: keeps the constructor's value";
  EXPECT_EQ(back->Typed, nullptr);
  EXPECT_TRUE(back->List.empty());
  auto backInner = ObjectCast<TSerOther>(back->Any);
  ASSERT_TRUE(backInner);
  EXPECT_EQ(backInner->X, 77);
  EXPECT_EQ(s.Pos(), s.Size());
}

TEST(Serialize, NullReferenceIsTheRootRecordAndReadsBackNull) {
  TSerAll o;
  TBankStream s;
  WriteObject(s, &o);
  std::string bytes = Bytes(s);
  // Any is the last field written, so its null stands at the end as a bare class name with no
  // fields, 1 + 6 = 7 bytes.
  EXPECT_EQ(bytes.substr(bytes.size() - 7), std::string("\x06Object", 7));
  s.Seek(0);
  auto back = ObjectCast<TSerAll>(ReadObject(s));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->Any, nullptr);
}

TEST(Serialize, HostileRecordsAreDataErrors) {
  auto record = [](const TObject& o) {
    TBankStream s;
    WriteObject(s, &o);
    return Bytes(s);
  };
  TSerOther other;
  TSerAll all;
  std::string good = record(all);
  // A class nested in itself, deeper than the limit.
  std::string deep;
  // Each round is a TSerAll record with zero fields that stops just where Any begins, so the next
  // round becomes its nested object.
  for (int i = 0; i < MAX_OBJECT_DEPTH + 5; ++i) {
    deep += std::string("\x07TSerAll", 8) + std::string(4, '\0') + std::string(4, '\0') + std::string(1 + 2 + 8 + 4 + 8, '\0');
  }
  struct Case {
    const char* what;
    std::string bytes;
    const TTypeId* expected;
  };
  // The two length cases hold -1 and 0x40000000, the second followed by just two bytes of text.
  const Case cases[] = {
      {"unregistered class", std::string("\x07TNoSuch", 8), &TObject::StaticType()},
      {"class outside the expected base", record(other), &TSerBase::StaticType()},
      {"negative text length", std::string("\x08TSerBase", 9) + std::string("\0\0\0\0\xff\xff\xff\xff", 8), &TObject::StaticType()},
      {"text longer than the data", std::string("\x08TSerBase", 9) + std::string("\0\0\0\0\x00\x00\x00\x40", 8) + "ab",
       &TObject::StaticType()},
      {"nested too deep", deep, &TObject::StaticType()},
  };
  for (const Case& c : cases) {
    TBankStream s = StreamOf(c.bytes);
    EXPECT_THROW(ReadObject(s, *c.expected), TStreamReadException) << c.what;
  }
  EXPECT_THROW(
      {
        TBankStream s = StreamOf("\x07TNoSuch");
        ReadObject(s);
      },
      TObjectReadError);
  // Cut at every length: always a read error, never a crash.
  for (size_t n = 0; n < good.size(); ++n) {
    TBankStream s = StreamOf(good.substr(0, n));
    EXPECT_THROW(ReadObject(s), TStreamReadException) << n;
  }
}

TEST(Serialize, ObjectCycleIsRefusedWhenWriting) {
  auto a = std::make_shared<TSerAll>();
  a->Any = a;
  TBankStream s;
  // Following Any never reaches an end, so the writer has to give up with an error.
  EXPECT_THROW(WriteObject(s, a), std::length_error);
  // The object owns itself through Any, so its reference count cannot reach zero until the field
  // is cleared.
  a->Any.reset();
}

}  // namespace
