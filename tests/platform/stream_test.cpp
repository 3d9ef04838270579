/*
 * Covers the typed read and write calls, the load and save helpers, the scheme registry behind
 * OpenStream and the decoding of text. The typed calls run against a memory bank and against a
 * file, so both kinds must behave alike. File tests work in a fixture derived from TempDirTest:
 * they set content with Put or a save, act through the stream layer and compare the raw bytes with
 * Get. A stream has one position for reading and writing, so tests seek back to 0 before they read
 * what they wrote.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

#include "platform/Path.h"
#include "platform/Stream.h"
#include "TempDir.h"

namespace {

// The view carries its own length, so a std::string with zero bytes inside, as in the UTF-16
// cases, arrives whole.
std::vector<uint8_t> Bytes(std::string_view s) { return std::vector<uint8_t>(s.begin(), s.end()); }
std::string Text(const TBank& b) { return std::string(b.Data().begin(), b.Data().end()); }

// Every behaviour of the typed layer is checked on both kinds of stream.
class StreamKindTest : public TempDirTest, public ::testing::WithParamInterface<const char*> {
 protected:
  // A fresh stream for reading and writing, empty.
  StreamRef Fresh() {
    // GetParam gives a char pointer; the std::string makes this a comparison of text instead of
    // addresses.
    if (std::string(GetParam()) == "bank") return std::make_shared<TBankStream>();
    // The counter gives each call a new name (s1.bin, s2.bin). Opening for read and write keeps
    // existing content, so a reused name would bring back the bytes of an earlier case.
    return OpenStream("s" + std::to_string(++_count) + ".bin", true, true);
  }
  int _count = 0;
};

// Writes one value of each type in a row, checks the raw bytes, then reads them back in the same
// order.
TEST_P(StreamKindTest, TypedValuesAreLittleEndianAndRoundTrip) {
  StreamRef s = Fresh();
  ASSERT_TRUE(s);
  // Values too wide for their field lose the high bits: 0x1FF is stored as FF, and 0x12345 below
  // keeps 0x2345, stored as 45 23.
  s->WriteByte(0x1FF);
  s->WriteShort(0x12345);
  s->WriteInt(-2);
  s->WriteLong(0x0102030405060708LL);
  s->WriteFloat(1.5f);
  s->WriteDouble(-0.25);
  s->WriteString("abc");
  s->WriteLine("line");
  // The terms follow the order of the writes; the last 6 is "line" plus the CR and LF that
  // WriteLine adds.
  EXPECT_EQ(s->Size(), 1 + 2 + 4 + 8 + 4 + 8 + 3 + 6);
  EXPECT_EQ(s->Pos(), s->Size());
  EXPECT_TRUE(s->Eof());

  EXPECT_EQ(s->Seek(0), 0);
  // 15 bytes are the byte, short, int and long (1 + 2 + 4 + 8). The floating point values are
  // checked by the round trip alone.
  std::string raw = s->ReadString(15);
  EXPECT_EQ(raw, std::string("\xFF\x45\x23\xFE\xFF\xFF\xFF\x08\x07\x06\x05\x04\x03\x02\x01", 15));
  s->Seek(0);
  EXPECT_EQ(s->ReadByte(), 255);
  EXPECT_EQ(s->ReadShort(), 0x2345);
  EXPECT_EQ(s->ReadInt(), -2);
  EXPECT_EQ(s->ReadLong(), 0x0102030405060708LL);
  EXPECT_EQ(s->ReadFloat(), 1.5f);
  EXPECT_EQ(s->ReadDouble(), -0.25);
  EXPECT_EQ(s->ReadString(3), "abc");
  EXPECT_FALSE(s->Eof());
  // ReadString is used here because ReadLine would strip the CR LF that this line wants to see.
  EXPECT_EQ(s->ReadString(6), "line\r\n");
  EXPECT_TRUE(s->Eof());
}

// Each case leaves fewer bytes than the read needs, such as 3 for an int or 5 for a double, and
// expects an exception instead of a partly filled value.
TEST_P(StreamKindTest, ShortReadsOfFixedSizeValuesThrow) {
  struct Case {
    const char* what;
    int available;
    std::function<void(TStream&)> read;
  } cases[] = {
      {"byte", 0, [](TStream& s) { s.ReadByte(); }},
      {"short", 1, [](TStream& s) { s.ReadShort(); }},
      {"int", 3, [](TStream& s) { s.ReadInt(); }},
      {"long", 7, [](TStream& s) { s.ReadLong(); }},
      {"float", 2, [](TStream& s) { s.ReadFloat(); }},
      {"double", 5, [](TStream& s) { s.ReadDouble(); }},
      {"string", 4, [](TStream& s) { s.ReadString(5); }},
      // A length read from a damaged file must not allocate it up front.
      {"huge string", 4, [](TStream& s) { s.ReadString(std::numeric_limits<int64_t>::max()); }},
  };
  for (const Case& c : cases) {
    StreamRef s = Fresh();
    s->WriteString(std::string(static_cast<size_t>(c.available), 'x'));
    // Without this the position would be at the end, and the reads would fail for want of any byte
    // instead of for a value cut short.
    s->Seek(0);
    EXPECT_THROW(c.read(*s), TStreamReadException) << c.what;
  }
}

TEST_P(StreamKindTest, ReadLineAcceptsLfAndCrLf) {
  StreamRef s = Fresh();
  // Mixes both line ends, an empty line, a doubled CR, a lone CR and a last line with no line end
  // at all.
  s->WriteString("one\r\ntwo\n\nthree\r\r\nfour\rfive");
  s->Seek(0);
  EXPECT_EQ(s->ReadLine(), "one");
  EXPECT_EQ(s->ReadLine(), "two");
  EXPECT_EQ(s->ReadLine(), "");
  EXPECT_EQ(s->ReadLine(), "three\r");  // only the CR right before the LF belongs to the line end
  EXPECT_EQ(s->ReadLine(), "four\rfive");  // a lone CR ends no line
  EXPECT_TRUE(s->Eof());
  // At the end ReadLine gives an empty string and does not throw, so only Eof tells the end from
  // an empty line.
  EXPECT_EQ(s->ReadLine(), "");
}

TEST_P(StreamKindTest, SeekIsClampedToTheData) {
  StreamRef s = Fresh();
  s->WriteString("12345");
  // Seek returns the position it reached, not the one asked for: with 5 bytes, -4 gives 0 and 99
  // gives 5.
  EXPECT_EQ(s->Seek(-4), 0);
  EXPECT_EQ(s->Seek(99), 5);
  EXPECT_EQ(s->Seek(2), 2);
  // Writing in the middle overwrites in place; it neither inserts nor cuts off the tail, so the
  // final 5 survives.
  s->WriteString("xy");
  s->Seek(0);
  EXPECT_EQ(s->ReadString(5), "12xy5");
}

TEST_P(StreamKindTest, ClosedStreamsReadNothingAndRefuseWrites) {
  StreamRef s = Fresh();
  s->WriteString("abc");
  s->Close();
  char c;
  // The raw Read reports a closed stream as 0 bytes; the typed ReadByte below turns the same
  // shortage into an exception.
  EXPECT_EQ(s->Read(&c, 1), 0);
  EXPECT_THROW(s->WriteByte(1), TStreamWriteException);
  EXPECT_THROW(s->ReadByte(), TStreamReadException);
}

// Fresh compares these names: "bank" selects the memory stream and anything else the file stream.
INSTANTIATE_TEST_SUITE_P(Kinds, StreamKindTest, ::testing::Values("bank", "file"));

class StreamTest : public TempDirTest {};

TEST_F(StreamTest, FileModes) {
  Put("f.txt", "hello world");
  // Read and write keeps the content.
  {
    // The file was created as f.txt, so this also checks that names are found regardless of case.
    StreamRef s = OpenStream("F.TXT", true, true);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->ReadString(5), "hello");
    // Reads and writes share the position: after five bytes this replaces the space, and the next
    // read starts at "world".
    s->WriteString("_");
    EXPECT_EQ(s->ReadString(5), "world");
    s->Close();
  }
  EXPECT_EQ(Get("f.txt"), "hello_world");
  // Write only empties it.
  {
    StreamRef s = WriteStream("f.txt");
    char c;
    // A raw read on a write-only stream gives 0 bytes instead of throwing.
    EXPECT_EQ(s->Read(&c, 1), 0);
    s->WriteString("new");
  }
  EXPECT_EQ(Get("f.txt"), "new");
  // Read only refuses writes.
  {
    StreamRef s = ReadStream("f.txt");
    EXPECT_THROW(s->WriteString("x"), TStreamWriteException);
  }
  EXPECT_EQ(Get("f.txt"), "new");
  // Read and write creates a missing file.
  EXPECT_TRUE(OpenStream("created.bin", true, true));
  EXPECT_EQ(FileType("created.bin"), 1);
}

// OpenStream answers a failure with null, while the helpers built for reading or writing throw the
// exception of their direction.
TEST_F(StreamTest, OpeningFailures) {
  CreateDir("folder");
  EXPECT_FALSE(OpenStream("missing.txt", true, false));
  EXPECT_FALSE(OpenStream("folder", true, false));
  EXPECT_FALSE(OpenStream("folder", false, true));
  // A path that climbs out of the root is refused, even for writing.
  EXPECT_FALSE(OpenStream("..\\outside.txt", false, true));
  EXPECT_THROW(ReadStream("missing.txt"), TStreamReadException);
  EXPECT_THROW(LoadBank("missing.txt"), TStreamReadException);
  EXPECT_THROW(LoadText("missing.txt"), TStreamReadException);
  EXPECT_THROW(WriteStream("nofolder\\x.txt"), TStreamWriteException);
  EXPECT_THROW(SaveText("x", "nofolder\\x.txt"), TStreamWriteException);
  EXPECT_EQ(FileType("missing.txt"), 0);
}

TEST_F(StreamTest, WriteFailuresAreReported) {
  if (FileType("/dev/full") != 1) GTEST_SKIP() << "no /dev/full";
  // The device takes the buffered bytes and fails when they reach it.
  TBank big(1 << 20);
  EXPECT_THROW(SaveBank(big, "/dev/full"), TStreamWriteException);
  StreamRef s = WriteStream("/dev/full");
  // One byte goes through without an exception; the failure comes out of Close, which is why the
  // throw is expected there.
  s->WriteString("x");
  EXPECT_THROW(s->Close(), TStreamWriteException);
}

// Runs in a forked child: exits 3 when the save reports its failure.
void SaveWithSmallFileLimit(const char* location) {
  // SIGXFSZ would by default kill the process at the limit. Ignored, it lets the write fail with
  // an error that SaveBank can report.
  signal(SIGXFSZ, SIG_IGN);
  rlimit limit;
  // The bank is 1 MiB, so the write gets 4096 bytes in before it fails. Lowering these limits is
  // fine only because the process is a forked child.
  limit.rlim_cur = limit.rlim_max = 4096;
  setrlimit(RLIMIT_FSIZE, &limit);
  TBank big(1 << 20);
  try {
    SaveBank(big, location);
  } catch (const TStreamWriteException&) {
    std::exit(3);
  }
  std::exit(0);
}

TEST_F(StreamTest, AFailedSaveLeavesTheOldFile) {
  Put("cfg/settings.ini", "old content");
  // An unusual mode, so that finding 0600 after the good save shows it was carried over and not
  // set by default.
  ASSERT_EQ(chmod((root + "/cfg/settings.ini").c_str(), 0600), 0);
  // A child whose file size limit makes the write fail halfway, as a full
  // disk would.
  EXPECT_EXIT(SaveWithSmallFileLimit("cfg\\settings.ini"), ::testing::ExitedWithCode(3), "");
  EXPECT_EQ(Get("cfg/settings.ini"), "old content");
  // The listing also shows that the failed save left no partial file beside the old one.
  EXPECT_EQ(ReadDir("cfg"), std::vector<std::string>{"settings.ini"});
  // A good save replaces the content and keeps the permissions.
  EXPECT_EQ(SaveText("new", "CFG\\Settings.ini"), 1);
  EXPECT_EQ(Get("cfg/settings.ini"), "new");
  EXPECT_EQ(FileMode("cfg\\settings.ini"), 0600);
  EXPECT_EQ(ReadDir("cfg"), std::vector<std::string>{"settings.ini"});
}

TEST_F(StreamTest, BanksLoadAndSave) {
  // The explicit length is needed because the data begins with a zero byte. The CR LF at the end
  // must come through with no line end conversion.
  std::string data("\x00\x01\xFF\r\n", 5);
  TBank bank(data.data(), data.size());
  EXPECT_EQ(SaveBank(bank, "Sub.bin"), 1);
  EXPECT_EQ(Get("Sub.bin"), data);
  BankRef back = LoadBank("SUB.BIN");
  EXPECT_EQ(Text(*back), data);
}

TEST_F(StreamTest, BankPeekAndPoke) {
  // The values are packed without gaps: int at 0, short at 4, float at 6, long at 10, double at
  // 18, byte at 26, 27 bytes in all. Several offsets are therefore not multiples of the value's
  // size.
  TBank b(27);
  b.PokeInt(0, -5);
  b.PokeShort(4, 0x1ABCD);
  b.PokeFloat(6, 2.5f);
  b.PokeLong(10, -2);
  b.PokeDouble(18, 0.125);
  b.PokeByte(26, 300);
  EXPECT_EQ(b.PeekInt(0), -5);
  // -5 is stored as FB FF FF FF, low byte first.
  EXPECT_EQ(b.PeekByte(0), 0xFB);
  EXPECT_EQ(b.PeekShort(4), 0xABCD);
  EXPECT_EQ(b.PeekFloat(6), 2.5f);
  EXPECT_EQ(b.PeekLong(10), -2);
  EXPECT_EQ(b.PeekDouble(18), 0.125);
  EXPECT_EQ(b.PeekByte(26), 300 & 0xFF);
  // The start is inside the bank but the end is not: 24 + 4 and 20 + 8 both come to 28, one more
  // than 27.
  EXPECT_THROW(b.PeekInt(24), std::out_of_range);
  EXPECT_THROW(b.PokeDouble(20, 1.0), std::out_of_range);
  // The largest offset plus one wraps to 0, so a check that simply adds offset and size would let
  // it pass.
  EXPECT_THROW(b.PeekByte(static_cast<size_t>(-1)), std::out_of_range);
  b.Resize(31);
  EXPECT_EQ(b.Size(), 31);
  // Reads exactly the four bytes added by Resize, which must be zero.
  EXPECT_EQ(b.PeekInt(27), 0);
}

TEST_F(StreamTest, BankStreamGrowsItsBankAndHonoursModes) {
  // The three streams share this bank but each has its own position, so the reader starts at 0
  // after the writer has moved to 4.
  auto bank = std::make_shared<TBank>();
  TBankStream w(bank);
  w.Seek(0);
  w.WriteInt(7);
  EXPECT_EQ(bank->Size(), 4);
  TBankStream ro(bank, true, false);
  EXPECT_EQ(ro.ReadInt(), 7);
  EXPECT_THROW(ro.WriteByte(1), TStreamWriteException);
  TBankStream wo(bank, false, true);
  EXPECT_THROW(wo.ReadByte(), TStreamReadException);
}

TEST_F(StreamTest, SchemesGoToTheirFactories) {
  std::vector<std::string> seen;
  // The lambda holds a reference to seen, so it must be unregistered before the test ends. Both
  // factories use the same scheme, since case does not count, and a is asked first.
  int a = RegisterStreamFactory("mem", [&](std::string_view location, std::string_view scheme, std::string_view path, bool r, bool w) -> StreamRef {
    seen.push_back(std::string(location) + "|" + std::string(scheme) + "|" + std::string(path));
    if (path != "first") return nullptr;  // lets the next factory try
    return std::make_shared<TBankStream>(std::make_shared<TBank>(Bytes("from a")));
  });
  int b = RegisterStreamFactory("MEM", [](std::string_view, std::string_view, std::string_view path, bool, bool) -> StreamRef {
    return std::make_shared<TBankStream>(std::make_shared<TBank>(Bytes("from b:" + std::string(path))));
  });
  EXPECT_EQ(LoadText("mem::first"), "from a");
  // Factory a declines this path and b serves it. The scheme and path reach the factories as
  // written, with case and backslash kept.
  EXPECT_EQ(LoadText("MeM::Bin\\x.ini"), "from b:Bin\\x.ini");
  // Only a records its calls; it was asked for both loads.
  EXPECT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1], "MeM::Bin\\x.ini|MeM|Bin\\x.ini");
  // Unknown schemes open nothing, not even a file of that name.
  Put("other::x", "file");
  EXPECT_FALSE(OpenStream("other::x", true, false));
  UnregisterStreamFactory(b);
  // With b gone, a is asked alone and declines, so nothing opens.
  EXPECT_FALSE(OpenStream("mem::second", true, false));
  UnregisterStreamFactory(a);
  EXPECT_FALSE(OpenStream("mem::first", true, false));
  // A "::" after something that is no scheme name is part of a path.
  Put("a b::c", "plain");
  EXPECT_EQ(LoadText("a b::c"), "plain");
}

TEST_F(StreamTest, IncbinServesEmbeddedFiles) {
  std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', 0, 1};
  RegisterIncbin("IncBin\\Menu\\title.png", png);
  BankRef b = LoadBank("incbin::incbin/menu/TITLE.PNG");
  // Embedded names match regardless of case and of the slash used.
  EXPECT_EQ(b->Data(), png);
  EXPECT_EQ(LoadBank("INCBIN::IncBin\\Menu\\title.png")->Data(), png);
  // The name exists, but asking for write access makes the open fail.
  EXPECT_FALSE(OpenStream("incbin::IncBin\\Menu\\title.png", true, true));
  EXPECT_FALSE(OpenStream("incbin::IncBin\\Menu\\none.png", true, false));
  // The registry keeps its own copy.
  png[0] = 0;
  EXPECT_EQ(IncbinData("incbin\\menu\\title.png")->PeekByte(0), 0x89);
}

TEST(TextDecoding, ByteOrderMarksSelectTheEncoding) {
  // The expected text has one byte per character, with "?" for what does not fit. The broken UTF-8
  // case gives "?" for C3, keeps "(", then "?" for FF, "z", and one "?" for each byte of the
  // cut-off E2 82. A surrogate pair gives a single "?".
  struct Case {
    const char* what;
    // Some literals are split after a hex escape because a following "a" or "b" would be read as
    // part of it. Those with zero bytes state their length.
    std::string bytes;
    std::string text;
  } cases[] = {
      {"plain bytes", "a\xE9\r\nb", "a\xE9\r\nb"},
      {"empty", "", ""},
      {"utf-8", "\xEF\xBB\xBFk=\xC3\xA9", "k=\xE9"},
      {"utf-8 above 255", "\xEF\xBB\xBF\xE2\x82\xAC!", "?!"},
      {"utf-8 four bytes", "\xEF\xBB\xBF\xF0\x9F\x98\x80x", "?x"},
      {"utf-8 broken", "\xEF\xBB\xBF\xC3(\xFFz\xE2\x82", "?(?z??"},
      {"utf-8 overlong", "\xEF\xBB\xBF\xC0\xAF", "??"},
      {"utf-8 bom only", "\xEF\xBB\xBF", ""},
      {"utf-16 le", std::string("\xFF\xFE" "a\0\xE9\0\xAC\x20", 8), "a\xE9?"},
      {"utf-16 be", std::string("\xFE\xFF\0a\0\xE9\x20\xAC", 8), "a\xE9?"},
      {"utf-16 le surrogate pair", std::string("\xFF\xFE\x3D\xD8\x00\xDE" "b\0", 8), "?b"},
      {"utf-16 odd trailing byte", std::string("\xFF\xFE" "a\0b", 5), "a"},
      {"utf-16 lone surrogate", std::string("\xFF\xFE\x3D\xD8" "c\0", 6), "?c"},
  };
  for (const Case& c : cases) {
    auto b = Bytes(c.bytes);
    EXPECT_EQ(DecodeText(b), c.text) << c.what;
  }
}

TEST_F(StreamTest, TextRoundTripsInBothEncodings) {
  std::string text = "[Game]\r\nName=Caf\xE9 \xFF\r\n";
  EXPECT_EQ(SaveText(text, "latin.ini"), 1);
  EXPECT_EQ(Get("latin.ini"), text);
  EXPECT_EQ(SaveText(text, "utf8.ini", TextEncoding::Utf8), 1);
  // The UTF-8 form starts with a byte order mark, which is what lets LoadText below tell it from
  // the plain form.
  EXPECT_EQ(Get("utf8.ini"), "\xEF\xBB\xBF[Game]\r\nName=Caf\xC3\xA9 \xC3\xBF\r\n");
  EXPECT_EQ(LoadText("LATIN.ini"), text);
  EXPECT_EQ(LoadText("utf8.ini"), text);
  Put("le.txt", std::string("\xFF\xFEh\0i\0", 6));
  EXPECT_EQ(LoadText("le.txt"), "hi");
}

TEST(TextConversion, Latin1AndUtf8) {
  std::string all;
  // Starts at 1, so each byte value except zero makes the round trip.
  for (int c = 1; c < 256; ++c) all += static_cast<char>(c);
  EXPECT_EQ(Utf8ToLatin1(Latin1ToUtf8(all)), all);
  EXPECT_EQ(Latin1ToUtf8("\xE9"), "\xC3\xA9");
  EXPECT_EQ(Utf8ToLatin1("\xE2\x82\xAC"), "?");
}

TEST(StreamRegistry, StreamClassesAreRegistered) {
  const TTypeId* stream = TTypeId::ForName("TStream");
  ASSERT_TRUE(stream);
  EXPECT_FALSE(stream->CanCreate());
  ObjectRef bs = TTypeId::ForName("tbankstream")->Create();
  ASSERT_TRUE(bs);
  EXPECT_TRUE(bs->IsA(*stream));
  auto s = ObjectCast<TStream>(bs);
  s->WriteLine("x");
  s->Seek(0);
  // The method is looked up on the base type and run on a bank stream, so the call must reach the
  // derived object.
  TValue v = stream->FindMethod("ReadLine")->Invoke(*s, {});
  EXPECT_EQ(ValueToText(v), "x");
}

}  // namespace

namespace {

// A stream that never ends and claims to be empty, as a device does.
class TEndlessStream : public TStream {
 public:
  // Fills whatever is asked for and counts it, so the test can see how much ReadAll requested in
  // total.
  int64_t Read(void* buf, int64_t count) override {
    std::memset(buf, 'z', size_t(count));
    read += count;
    return count;
  }
  int64_t Write(const void*, int64_t) override { return 0; }
  int64_t Pos() override { return read; }
  int64_t Seek(int64_t) override { return -1; }
  // A size of 0 means ReadAll cannot use Size to decide how much to read.
  int64_t Size() override { return 0; }
  int64_t read = 0;
};

TEST(StreamLimit, AReadWithALimitStopsOneBytePastIt) {
  for (int64_t limit : {int64_t(0), int64_t(10), int64_t(65536), int64_t(200000)}) {
    TEndlessStream endless;
    BankRef bank = ReadAll(endless, limit);
    // The extra byte lets a caller tell data of exactly the limit from data that goes beyond it: a
    // limit of 10 yields 11 bytes here.
    EXPECT_EQ(int64_t(bank->Data().size()), limit + 1) << limit;
    EXPECT_EQ(endless.read, limit + 1) << "nothing read beyond what is kept";
  }
}

}  // namespace
