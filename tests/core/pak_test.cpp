/*
 * Tests the pak archive code from the byte layout of a file up to lookups through "pak::"
 * locations, loose files on disk, mounting and unpacking. Many tests write an archive into a
 * temporary folder, load it back and compare what comes out with the text that went in. Others
 * build the bytes by hand, so that writer and reader are held to the format and not merely to each
 * other. The list of loaded archives and developer mode are shared by the whole process, so the
 * fixture resets both around each test. A second fixture adds links, a device and a pipe to try
 * what a "pak::" name may reach on disk.
 */
#include "core/Pak.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "core/Encoding.h"
#include "core/EventScript.h"
#include "core/Serialize.h"
#include "core/Version.h"
#include "platform/Path.h"
#include "platform/TempDir.h"
#include "platform/Text.h"
#include "script/Compiler.h"

namespace {

namespace fs = std::filesystem;

// The bank gets its own copy of the bytes, so a temporary string can be passed.
BankRef BankOf(const std::string& s) { return std::make_shared<TBank>(std::vector<uint8_t>(s.begin(), s.end())); }
// A null bank becomes "<null>", which keeps an entry that cannot be read apart from one that is
// merely empty and gives "".
std::string Text(const BankRef& b) { return b ? std::string(b->Data().begin(), b->Data().end()) : std::string("<null>"); }

// Little-endian writer for archives made by hand, independent of Save.
struct TRaw {
  std::string b;
  TRaw& Str(const std::string& s) { b += s; return *this; }
  // Each call returns the writer itself, so fields chain in file order. The cast keeps the low
  // eight bits.
  TRaw& Byte(int v) { b += static_cast<char>(v); return *this; }
  TRaw& Short(int v) { return Byte(v & 255).Byte((v >> 8) & 255); }
  // Goes through unsigned so that the shifts work on the plain bit pattern: Int(2) stores 02 00 00
  // 00 and Int(-1) stores FF FF FF FF. The cases with negative counts, offsets and sizes depend on
  // this.
  TRaw& Int(int32_t v) {
    auto u = static_cast<uint32_t>(v);
    for (int i = 0; i < 4; ++i) Byte(static_cast<int>((u >> (8 * i)) & 255));
    return *this;
  }
  // A 16-bit byte count and then the bytes, with no terminator: Text16("Desc") stores 04 00 and
  // four letters. Above 65535 bytes the count would wrap, so keep the strings shorter.
  TRaw& Text16(const std::string& s) { return Short(static_cast<int>(s.size())).Str(s); }
};

// Starts each test with no archives listed and developer mode off. The base fixture is set up
// first and torn down last, because archives and loose files live in its folder.
class PakTest : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    RegisterPakScheme();
    SetPakDeveloperMode(0);
    DisposeAllPakFiles();
  }
  void TearDown() override {
    // Entries are read from the archive file on demand, so archives are let go before the folder
    // holding them is torn down.
    DisposeAllPakFiles();
    SetPakDeveloperMode(0);
    TempDirTest::TearDown();
  }
  // Writes an archive of the given entries to location (not left listed).
  void MakePak(const std::string& location, const std::vector<std::pair<std::string, std::string>>& entries,
               int compressed = 0) {
    PakRef pak = CreatePakFile();
    for (const auto& [url, content] : entries) pak->AddFile(url, BankOf(content));
    pak->Compressed = compressed;
    // Save does not create folders, so a location such as data/mod/b.rfmod needs its parent made
    // first.
    fs::create_directories((fs::path(root) / location).parent_path());
    // A failing ASSERT leaves just this helper. The calling test carries on without the archive.
    ASSERT_EQ(pak->Save(location), 1);
    pak->Dispose();
  }
  std::string ReadPak(const std::string& location) {
    // Goes through the stream layer and not through one TPakFile, so the search across loaded
    // archives and the disk takes part.
    StreamRef s = OpenStream(location, true, false);
    return s ? Text(ReadAll(*s)) : std::string("<null>");
  }
};

// ---------------------------------------------------------------- format

TEST_F(PakTest, SaveWritesTheDocumentedLayout) {
  PakRef pak = CreatePakFile();
  pak->Author = "A";
  pak->Description = "Desc";
  pak->PakVersion = "7";
  pak->DownloadLocation = "";
  pak->AddFile("Bin/Config/a.ini", BankOf("xyz"));
  pak->AddFile("b", BankOf("12345"));
  ASSERT_EQ(pak->Save("out.pak"), 1);
  // After "PAK", two bytes that are zero here and the entry count come four counted strings. The
  // table follows, giving name length, name, offset and size for each entry, and then the contents
  // back to back. Offsets count from the first content byte: "xyz" fills 0 to 2, so "12345" starts
  // at 3. The first name was added with slashes but is stored with backslashes, 16 bytes long.
  std::string expected = TRaw()
                             .Str("PAK").Byte(0).Byte(0).Int(2)
                             .Text16("A").Text16("Desc").Text16("7").Text16("")
                             .Int(16).Str("Bin\\Config\\a.ini").Int(0).Int(3)
                             .Int(1).Str("b").Int(3).Int(5)
                             .Str("xyz12345")
                             .b;
  EXPECT_EQ(Get("out.pak"), expected);
  // A successful save must not leave its .part file behind.
  EXPECT_FALSE(fs::exists(root + "/out.pak.part"));
}

TEST_F(PakTest, FolderOfRealFilesLoadsBackByteForByte) {
  const std::string src = "/usr/share/common-licenses";
  if (!fs::is_directory(src)) GTEST_SKIP() << src << " is missing";
  std::map<std::string, std::string> files;  // stored location -> content
  for (const auto& e : fs::recursive_directory_iterator(src)) {
    // This check follows links, so a link to a regular file counts as a file. AddDirectory has to
    // judge the same way for the counts below to match.
    if (!fs::is_regular_file(e.path())) continue;
    std::ifstream in(e.path(), std::ios::binary);
    std::string rel = e.path().string();
    std::replace(rel.begin(), rel.end(), '/', '\\');
    files[rel] = std::string(std::istreambuf_iterator<char>(in), {});
  }
  ASSERT_GT(files.size(), 5u);

  struct Case {
    int compressed, encrypted;
    const char* key;
  };
  // Covers the four pairings of compression and encryption, since each takes its own way through
  // saving and reading.
  for (const Case c : {Case{0, 0, ""}, Case{1, 0, ""}, Case{0, 1, "k3y!"}, Case{1, 1, "k3y!"}}) {
    SCOPED_TRACE(testing::Message() << "compressed " << c.compressed << " encrypted " << c.encrypted);
    PakRef out = CreatePakFile();
    out->AddDirectory(src + "/");
    ASSERT_EQ(out->FileCount(), static_cast<int>(files.size()));
    ASSERT_EQ(SavePakFile(*out, "licenses.pak", c.compressed, c.encrypted, c.key), 1);
    out->Dispose();

    PakRef in = LoadPakFile("licenses.pak", c.key, 0);
    // The hash is the MD5 of the whole archive file, written as 32 hex digits.
    EXPECT_EQ(in->Hash, FileMD5("licenses.pak"));
    EXPECT_EQ(in->Hash.size(), 32u);
    EXPECT_EQ(in->Compressed, c.compressed);
    EXPECT_EQ(in->Encrypted, c.encrypted);
    // Nothing above sets these three, so they show what an archive carries when the caller leaves
    // them alone.
    EXPECT_EQ(in->Author, "Ashgrove");
    EXPECT_EQ(in->Description, "Rotfall Base Files");
    EXPECT_EQ(in->PakVersion, std::to_string(VERSION));
    ASSERT_EQ(in->FileCount(), static_cast<int>(files.size()));
    for (const auto& [url, content] : files) {
      ASSERT_TRUE(in->ContainsFile(url)) << url;
      // Comparing inside EXPECT_TRUE makes a mismatch print the entry's name and not two whole
      // files.
      EXPECT_TRUE(Text(in->GetFileBank(url)) == content) << url;
    }
    // Through the scheme, spelt another way.
    const auto& [url, content] = *files.begin();
    EXPECT_TRUE(ReadPak("pak::" + ToUpper(url)) == content);
    if (c.encrypted) {
      // Without the key a compressed entry cannot be read; a plain one reads garbled.
      in->EncryptionKey.clear();
      BankRef wrong = in->GetFileBank(url);
      if (c.compressed) EXPECT_EQ(wrong, nullptr);
      else EXPECT_NE(Text(wrong), content);
    }
    in->Dispose();
  }
}

TEST_F(PakTest, LookupKeyIgnoresCaseSeparatorsAndPrefix) {
  // The key is the name without its prefix, with slashes turned to backslashes and letters made
  // lower case. The prefix itself is matched in either case.
  EXPECT_EQ(TPakFile::FixURL("pak::Bin/Maps\\Hub.MAP"), "bin\\maps\\hub.map");
  EXPECT_EQ(TPakFile::FixURL("PAK::bin\\maps\\hub.map"), "bin\\maps\\hub.map");
  PakRef pak = CreatePakFile();
  pak->AddFile("Bin/Maps/Hub.map", BankOf("one"));
  for (const char* spelling : {"Bin\\Maps\\Hub.map", "bin/maps/hub.map", "pak::BIN\\MAPS\\HUB.MAP", "PaK::bin/Maps\\hub.Map"})
    EXPECT_EQ(Text(pak->GetFileBank(spelling)), "one") << spelling;
  // The listed URL keeps the letter case it was added with. Only its separators are changed, so
  // code that shows or saves names must use it and not the lookup key.
  EXPECT_EQ(pak->FileList()[0]->URL, "Bin\\Maps\\Hub.map");
  // A second entry with the same key wins the lookup, both stay listed.
  pak->AddFile("BIN\\maps\\hub.map", BankOf("two"));
  EXPECT_EQ(pak->FileCount(), 2);
  EXPECT_EQ(Text(pak->GetFileBank("bin\\maps\\hub.map")), "two");
  // Removal goes by key, so it takes out both entries at once. Dropping just the one that wins the
  // lookup would leave a count of 1.
  pak->RemoveFile("pak::bin/MAPS/hub.map");
  EXPECT_EQ(pak->FileCount(), 0);
  EXPECT_EQ(pak->ContainsFile("bin\\maps\\hub.map"), 0);
}

// ---------------------------------------------------------------- precedence

TEST_F(PakTest, BaseArchiveThenModsThenDiskAndTheDeveloperOverride) {
  MakePak("base.pak", {{"Bin\\maps\\hub.map", "base hub"}, {"Bin\\Config\\Ranks.ini", "ranks"}});
  MakePak("mod.pak", {{"Bin\\maps\\hub.map", "mod hub"}, {"Bin\\maps\\extra.map", "mod extra"}});
  Put("Bin/maps/hub.map", "disk hub");
  Put("Bin/loose.txt", "disk loose");
  // The last argument marks a mod. Both archives hold hub.map, which lets the cases below tell
  // which one answered.
  PakRef base = LoadPakFile("base.pak", "", 0);
  PakRef mod = LoadPakFile("mod.pak", "", 1);
  ASSERT_EQ(PakFileList().size(), 2u);
  EXPECT_EQ(mod->IsMod, 1);

  struct Case {
    int developer;
    int baseActive;
    const char* location;
    const char* expected;
  };
  // With developer mode off, the base archive answers before the mod and the disk comes last, so
  // hub.map gives "base hub" although three copies exist. An inactive base stays listed but is
  // passed over, which lets "mod hub" through. With developer mode on the disk copy wins, while
  // names absent from disk, such as extra.map, still come from the archives. Loose files are found
  // in any letter case.
  const Case cases[] = {
      {0, 1, "pak::Bin\\maps\\hub.map", "base hub"},
      {0, 1, "pak::BIN/MAPS/HUB.MAP", "base hub"},
      {0, 1, "PAK::bin\\maps\\hub.map", "base hub"},
      {0, 1, "pak::Bin\\maps\\extra.map", "mod extra"},
      {0, 1, "pak::Bin\\loose.txt", "disk loose"},
      {0, 1, "pak::bin/LOOSE.txt", "disk loose"},
      {0, 1, "pak::Bin\\nothing.txt", "<null>"},
      {0, 0, "pak::Bin\\maps\\hub.map", "mod hub"},
      {1, 1, "pak::Bin\\maps\\hub.map", "disk hub"},
      {1, 1, "pak::Bin\\maps\\extra.map", "mod extra"},
      {1, 1, "pak::Bin\\Config\\Ranks.ini", "ranks"},
  };
  for (const Case& c : cases) {
    SetPakDeveloperMode(c.developer);
    // Set again for each case, because the previous case may have switched the base archive off.
    base->IsActive = c.baseActive;
    EXPECT_EQ(ReadPak(c.location), c.expected) << c.location << " developer " << c.developer;
  }
  // The override applies to entry reads too.
  SetPakDeveloperMode(1);
  EXPECT_EQ(Text(base->GetFileBank("Bin\\maps\\hub.map")), "disk hub");
  SetPakDeveloperMode(0);
  EXPECT_EQ(Text(base->GetFileBank("Bin\\maps\\hub.map")), "base hub");
}

TEST_F(PakTest, FileExistsForDiskFilesAndEntries) {
  MakePak("base.pak", {{"Bin\\Config\\Ranks.ini", "r"}});
  LoadPakFile("base.pak");
  Put("Bin/loose.txt", "l");
  struct Case {
    const char* path;
    int expected;
  };
  // An archive entry is found even without the prefix, as bin/config/ranks.ini shows. For loose
  // files the prefix has to be in lower case: "pak::" finds loose.txt and "PAK::" does not. A
  // folder such as Bin does not count as a file.
  const Case cases[] = {
      {"pak::Bin\\Config\\Ranks.ini", 1}, {"PAK::Bin\\Config\\Ranks.ini", 1}, {"bin/config/ranks.ini", 1},
      {"pak::Bin\\loose.txt", 1},         {"Bin\\loose.txt", 1},              {"PAK::Bin\\loose.txt", 0},
      {"Bin", 0},                         {"pak::Bin\\Config\\none.ini", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(FileExists(c.path), c.expected) << c.path;
}

TEST_F(PakTest, GetFilesListsDiskThenEveryArchiveOnce) {
  MakePak("base.pak", {{"Bin\\Config\\Weapons\\pistol.ini", ""},
                       {"Bin\\Config\\Weapons\\Rifle.INI", ""},
                       {"Bin\\Config\\Weapons\\sub\\deep.ini", ""},
                       {"Bin\\Config\\other.ini", ""}});
  MakePak("mod.pak", {{"bin/config/weapons/Pistol.ini", ""}, {"Bin\\Config\\Weapons\\shotgun.ini", ""}});
  LoadPakFile("base.pak");
  LoadPakFile("mod.pak", "", 1);
  Put("Bin/Config/Weapons/Disk.ini");
  Put("Bin/Config/Weapons/folder/x.ini");
  // Names come back in lower case and without their folder. The disk file is first, then the base
  // archive's two, then what the mod adds: its Pistol.ini is the same name as pistol.ini and is
  // not repeated. Files in sub and folder are left out because the listing does not descend.
  std::vector<std::string> expected = {"disk.ini", "pistol.ini", "rifle.ini", "shotgun.ini"};
  EXPECT_EQ(TPakFile::GetFiles("pak::Bin\\Config\\Weapons\\"), expected);
  EXPECT_EQ(TPakFile::GetFiles("PAK::bin/config/weapons"), expected);
}

TEST_F(PakTest, MountsBaseArchiveThenModsFromEitherSpellingOfTheDataFolder) {
  MakePak("data/game.dat", {{"a", "base"}});
  MakePak("data/mod/b.rfmod", {{"a", "mod b"}, {"b", "mod b"}});
  // Written after b.rfmod and with its extension in capitals, so the checks below show that mods
  // are put in name order and that the extension is matched in any case.
  MakePak("data/mod/a.RFMOD", {{"a", "mod a"}, {"c", "mod a"}});
  MakePak("data/mod/notes.txt", {{"d", "not a mod"}});
  // Creates a folder whose name ends like a mod's. It must not be mounted, which is why three
  // archives are expected.
  Put("data/mod/folder.rfmod/x");
  ASSERT_EQ(MountGamePaks(), 1);
  ASSERT_EQ(PakFileList().size(), 3u);
  EXPECT_EQ(PakFileList()[0]->IsMod, 0);
  EXPECT_EQ(StripDir(PakFileList()[1]->SourceURL), "a.RFMOD");
  EXPECT_EQ(StripDir(PakFileList()[2]->SourceURL), "b.rfmod");
  EXPECT_EQ(PakFileList()[2]->IsMod, 1);
  // The name "a" is in all three archives and the base answers. "b" and "c" exist in one mod each.
  EXPECT_EQ(ReadPak("pak::a"), "base");
  EXPECT_EQ(ReadPak("pak::b"), "mod b");
  EXPECT_EQ(ReadPak("pak::c"), "mod a");
  EXPECT_EQ(FileExists("pak::d"), 0);
}

// ---------------------------------------------------------------- building

TEST_F(PakTest, AddDirectorySkipsBackupsAndSvnAndRemoveDirectoryStaysShallow) {
  Put("Bin/a.txt", "a");
  Put("Bin/old.bak", "x");
  Put("Bin/OLD2.BAK", "x");
  Put("Bin/.svn/entries", "x");
  Put("Bin/Sub/b.txt", "b");
  Put("Bin/Sub/Deeper/c.txt", "c");
  PakRef pak = CreatePakFile();
  pak->AddDirectory("Bin\\");
  // Subfolders are added before the files beside them, so the deepest file leads the list. Backups
  // are skipped in either letter case, and .svn with its contents.
  std::vector<std::string> expected = {"Bin\\Sub\\Deeper\\c.txt", "Bin\\Sub\\b.txt", "Bin\\a.txt"};
  EXPECT_EQ(pak->ObjectEnumerator(), expected);
  EXPECT_EQ(Text(pak->GetFileBank("bin\\sub\\b.txt")), "b") << "unsaved entries read their disk file";
  pak->RemoveDirectory("pak::bin/SUB/");
  // Only files directly in Bin\Sub go. The one in Bin\Sub\Deeper stays.
  expected = {"Bin\\Sub\\Deeper\\c.txt", "Bin\\a.txt"};
  EXPECT_EQ(pak->ObjectEnumerator(), expected);
  EXPECT_EQ(pak->ContainsFile("Bin\\Sub\\b.txt"), 0);
  // Paths built from "." begin with ".\".
  PakRef dot = CreatePakFile();
  dot->AddDirectory(".");
  EXPECT_EQ(dot->FileList().front()->URL, ".\\Bin\\Sub\\Deeper\\c.txt");
}

TEST_F(PakTest, EntryWithoutContentIsLeftOutAndEmptyEntryReadsTheDiskFile) {
  Put("Bin/keep.txt", "keep");
  Put("Bin/gone.txt", "gone");
  PakRef pak = CreatePakFile();
  pak->AddFile("Bin/keep.txt");
  pak->AddFile("Bin/gone.txt");
  pak->AddFile("Bin/empty.txt", BankOf(""));
  pak->AddFile("Bin/shadow.txt", BankOf(""));
  // Entries added by name alone read their file when the archive is saved. Deleting this one first
  // leaves it without content, so three of the four entries are written.
  fs::remove(root + "/Bin/gone.txt");
  ASSERT_EQ(pak->Save("out.pak"), 1);
  pak->Dispose();
  PakRef in = LoadPakFile("out.pak");
  EXPECT_EQ(in->FileCount(), 3);
  EXPECT_EQ(in->ContainsFile("Bin/gone.txt"), 0);
  EXPECT_EQ(Text(in->GetFileBank("Bin/keep.txt")), "keep");
  EXPECT_EQ(Text(in->GetFileBank("Bin/empty.txt")), "");
  // The stored entry has no bytes, so each read looks for a file on disk. None existed until now,
  // and from here on its text is returned.
  Put("Bin/shadow.txt", "from disk");
  EXPECT_EQ(Text(in->GetFileBank("Bin/shadow.txt")), "from disk");
}

TEST_F(PakTest, LoadingASecondFileKeepsTheFirstFilesEntriesReadable) {
  MakePak("one.pak", {{"one", "first archive"}}, 1);
  MakePak("two.pak", {{"two", "second"}}, 0);
  PakRef pak = LoadPakFile("one.pak");
  // The first archive is compressed and the second is not. Reading has to go by where each entry
  // came from, as one setting for the whole object would break one of the two.
  ASSERT_EQ(pak->Load("two.pak"), 1);
  EXPECT_EQ(pak->FileCount(), 2);
  EXPECT_EQ(Text(pak->GetFileBank("one")), "first archive");
  EXPECT_EQ(Text(pak->GetFileBank("two")), "second");
}

TEST_F(PakTest, ResavingALoadedArchiveKeepsItsContent) {
  MakePak("one.pak", {{"a", "alpha"}, {"b", std::string(5000, 'b')}}, 1);
  PakRef pak = LoadPakFile("one.pak");
  pak->AddFile("c", BankOf("gamma"));
  pak->Compressed = 0;
  // The entries "a" and "b" still have their bytes in the file being replaced, so it must stay
  // readable until they have been copied. They also change from compressed to plain on the way.
  ASSERT_EQ(pak->Save("one.pak"), 1);  // over the file it reads from
  pak->Dispose();
  PakRef back = LoadPakFile("one.pak");
  EXPECT_EQ(back->Compressed, 0);
  EXPECT_EQ(Text(back->GetFileBank("a")), "alpha");
  EXPECT_EQ(Text(back->GetFileBank("b")), std::string(5000, 'b'));
  EXPECT_EQ(Text(back->GetFileBank("c")), "gamma");
}

TEST_F(PakTest, FailedSaveReportsAndLeavesNothing) {
  PakRef pak = CreatePakFile();
  pak->AddFile("a", BankOf("a"));
  EXPECT_EQ(pak->Save("no/such/folder/out.pak"), 0);
  EXPECT_FALSE(fs::exists(root + "/no"));
  // The author is stored behind a 16-bit length, which ends at 65535, so 70000 characters cannot
  // be written and the save has to fail.
  pak->Author = std::string(70000, 'x');
  MakePak("keep.pak", {{"old", "old"}});
  EXPECT_EQ(pak->Save("keep.pak"), 0);
  EXPECT_EQ(LoadPakFile("keep.pak")->FileCount(), 1) << "the old archive is untouched";
  EXPECT_FALSE(fs::exists(root + "/keep.pak.part"));
}

TEST_F(PakTest, NewArchiveHasTheGamesDefaults) {
  EXPECT_EQ(CreatePakFile()->PakVersion, std::to_string(VERSION));
  EXPECT_EQ(CreatePakFile()->CompressionLevel, 5);
}

// ---------------------------------------------------------------- hostile input

std::string SmallArchive() {
  // Comes to 65 bytes: 24 for the header and its strings, 17 for each of the two table entries and
  // 7 of content. The second offset is 3, right after "aaa".
  return TRaw()
      .Str("PAK").Byte(0).Byte(0).Int(2)
      .Text16("au").Text16("de").Text16("1").Text16("dl")
      .Int(5).Str("a.txt").Int(0).Int(3)
      .Int(5).Str("b.txt").Int(3).Int(4)
      .Str("aaabbbb")
      .b;
}

TEST_F(PakTest, TruncatedArchiveIsRejectedAtEveryLength) {
  const std::string full = SmallArchive();
  Put("full.pak", full);
  // Loading the uncut bytes first shows that they are valid, so the failures below are down to the
  // cut alone.
  ASSERT_EQ(LoadPakFile("full.pak")->FileCount(), 2);
  for (size_t n = 0; n < full.size(); ++n) {
    Put("cut.pak", full.substr(0, n));
    PakRef pak = CreatePakFile();
    EXPECT_EQ(pak->Load("cut.pak"), 0) << n;
    // A failed load must leave the object as it was, with no entries from the part of the table
    // that could be read and no hash.
    EXPECT_EQ(pak->FileCount(), 0) << n;
    EXPECT_EQ(pak->Hash, "") << n;
    pak->Dispose();
  }
}

TEST_F(PakTest, CountsOffsetsAndSizesPastTheEndAreRejected) {
  // Builds a header with empty strings, so each case spells out just its table and content.
  auto header = [](int32_t count) { return TRaw().Str("PAK").Byte(0).Byte(0).Int(count).Text16("").Text16("").Text16("").Text16(""); };
  struct Case {
    const char* what;
    std::string bytes;
  };
  // Each case breaks one field. With the single content byte "x", offset 0 and size 2 ends one
  // byte too far, and so does offset 1 and size 1. In the overflow case the two values add up to
  // -2 in 32 bits, which would pass a plain comparison with the end, so the sum must not be formed
  // that way.
  const Case cases[] = {
      {"no magic", "PAX" + SmallArchive().substr(3)},
      {"huge count", header(0x7FFFFFFF).Int(1).Str("a").Int(0).Int(0).b},
      {"negative count", header(-1).b},
      {"count past the table", header(3).Int(1).Str("a").Int(0).Int(0).b},
      {"author past the end", TRaw().Str("PAK").Byte(0).Byte(0).Int(0).Short(60000).Str("abc").b},
      {"negative location length", header(1).Int(-5).Str("abcdefgh").b},
      {"zero location length", header(1).Int(0).Int(0).Int(0).b},
      {"location past the end", header(1).Int(1000).Str("a").Int(0).Int(0).b},
      {"negative offset", header(1).Int(1).Str("a").Int(-1).Int(1).Str("x").b},
      {"negative size", header(1).Int(1).Str("a").Int(0).Int(-1).Str("x").b},
      {"size past the end", header(1).Int(1).Str("a").Int(0).Int(2).Str("x").b},
      {"offset past the end", header(1).Int(1).Str("a").Int(1).Int(1).Str("x").b},
      {"offset plus size overflow", header(1).Int(1).Str("a").Int(0x7FFFFFFF).Int(0x7FFFFFFF).Str("x").b},
  };
  for (const Case& c : cases) {
    Put("bad.pak", c.bytes);
    // LoadPakFile returns an object even when the file is rejected. The failure shows as an empty
    // entry list.
    PakRef pak = LoadPakFile("bad.pak");
    EXPECT_EQ(pak->FileCount(), 0) << c.what;
    pak->Dispose();
  }
  // A rejected file leaves an archive's earlier entries as they were.
  Put("good.pak", SmallArchive());
  PakRef pak = LoadPakFile("good.pak");
  Put("bad.pak", header(1).Int(1).Str("z").Int(0).Int(9).b);
  EXPECT_EQ(pak->Load("bad.pak"), 0);
  EXPECT_EQ(pak->FileCount(), 2);
  EXPECT_EQ(pak->Author, "au");
  EXPECT_EQ(Text(pak->GetFileBank("b.txt")), "bbbb");
}

TEST_F(PakTest, BadCompressedEntriesAreUnreadableNotFatal) {
  std::string good = "good content that compresses, good content that compresses";
  // The packed form starts with the unpacked size in four bytes, low byte first, and the stream
  // follows. The text has 58 characters, so the first byte is 58.
  std::vector<uint8_t> packed = CompressBank(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(good.data()), good.size()), 5);
  std::string blob(packed.begin(), packed.end());
  std::string corrupt = blob;
  corrupt[corrupt.size() / 2] ^= 0x55;
  // Changing the highest size byte must make the read fail in an orderly way and not end the
  // program over the amount of memory announced.
  std::string bigClaim = blob;
  bigClaim[3] = '\x7f';  // announces about 2 GiB
  std::string shortClaim = blob;
  shortClaim[0] = static_cast<char>(shortClaim[0] - 1);  // one byte less than the stream gives
  std::string cut = blob.substr(0, blob.size() - 6);
  std::vector<std::pair<std::string, std::string>> entries = {
      {"good", blob}, {"corrupt", corrupt}, {"big", bigClaim}, {"short", shortClaim}, {"cut", cut}, {"tiny", "ab"}};
  TRaw raw;
  // The second byte after "PAK" set to 1 marks the contents as compressed, so each entry is
  // inflated when read.
  raw.Str("PAK").Byte(0).Byte(1).Int(static_cast<int32_t>(entries.size())).Text16("").Text16("").Text16("").Text16("");
  int32_t offset = 0;
  for (const auto& [url, data] : entries) {
    // Offsets are running sums of the packed sizes, so the contents must be written afterwards in
    // the same order.
    raw.Int(static_cast<int32_t>(url.size())).Str(url).Int(offset).Int(static_cast<int32_t>(data.size()));
    offset += static_cast<int32_t>(data.size());
  }
  for (const auto& e : entries) raw.Str(e.second);
  Put("c.pak", raw.b);
  PakRef pak = LoadPakFile("c.pak");
  ASSERT_EQ(pak->FileCount(), static_cast<int>(entries.size()));
  EXPECT_EQ(Text(pak->GetFileBank("good")), good);
  for (const char* name : {"corrupt", "big", "short", "cut", "tiny"}) {
    EXPECT_EQ(pak->GetFileBank(name), nullptr) << name;
    EXPECT_EQ(OpenStream(std::string("pak::") + name, true, false), nullptr) << name;
    // Existence is answered from the entry table without inflating anything, so a listed entry
    // exists even when it cannot be read.
    EXPECT_EQ(FileExists(std::string("pak::") + name), 1) << name;
  }
}

TEST_F(PakTest, ArchiveCutAfterLoadingGivesNoEntryInsteadOfShortData) {
  MakePak("p.pak", {{"a", std::string(100, 'a')}});
  PakRef pak = LoadPakFile("p.pak");
  // The entry's 100 bytes end the file, so 90 of them remain. It is stored plain, which means no
  // decompression error would reveal the loss and the read has to check its length itself.
  fs::resize_file(root + "/p.pak", fs::file_size(root + "/p.pak") - 10);
  EXPECT_EQ(pak->GetFileBank("a"), nullptr);
}

// A fuzzed mod whose script entry is listed but does not inflate: the
// compiler says so with TStreamReadException, a host logs it and starts
// nothing, and the archive's other entries still read.
TEST_F(PakTest, AModScriptThatCannotBeReadIsLoggedNotFatal) {
  fs::copy_file(std::string(ROTFALL_SOURCE_DIR) + "/tests/data/unreadable_script.rfmod", root + "/m.rfmod");
  PakRef mod = LoadPakFile("m.rfmod", "", 1);
  ASSERT_EQ(mod->FileCount(), 5);
  const std::string script = "pak::Bin\\Maps\\vault.mc";
  EXPECT_EQ(FileExists(script), 1);
  EXPECT_THROW(TCompiler::Compile(script), TStreamReadException);
  TEventScript started;
  EXPECT_NO_THROW(started = StartEventScript(script, "tutorial"));
  EXPECT_EQ(started.Thread, nullptr);
  EXPECT_EQ(started.Process, nullptr);
  EXPECT_NE(OpenStream("pak::Bin\\Maps\\rain.map", true, false), nullptr);
}

TEST_F(PakTest, UnsafeEntryNamesNeverLeaveTheLooseFilesOrUnpackFolder) {
  Put("inside.txt", "inside");
  fs::create_directories(root + "/game");
  // Loose-file stand-ins only for plain relative names.
  std::string outside = root + "/outside.txt";
  Put("outside.txt", "secret");
  std::vector<std::pair<std::string, std::string>> entries = {
      {"ok/a.txt", "a"}, {"..\\..\\evil.txt", "evil"}, {"/tmp/abs.txt", "abs"}, {outside, ""}, {"C:\\win.txt", "w"}};
  MakePak("u.pak", entries);
  PakRef pak = LoadPakFile("u.pak");
  ASSERT_EQ(pak->FileCount(), 5);
  // This entry is stored empty, which would normally send the read to the disk, where the file
  // does exist. The absolute name rules that out.
  EXPECT_EQ(Text(pak->GetFileBank(outside)), "") << "an absolute name never reads a disk file";
  EXPECT_EQ(UnpackPakFile(*pak, "game"), 1);
  EXPECT_EQ(Get("game/ok/a.txt"), "a");
  EXPECT_FALSE(fs::exists(root + "/evil.txt"));
  // Two steps up from game lead to the parent of the temporary folder, so this is where the name
  // with "..\..\" would have landed.
  EXPECT_FALSE(fs::exists(fs::path(root).parent_path() / "evil.txt"));
  EXPECT_FALSE(fs::exists(root + "/game/tmp"));
  // An entry without a name gives no path to write to. It must not turn the whole unpacking into a
  // failure.
  pak->AddFile("", BankOf("empty name"));
  EXPECT_EQ(UnpackPakFile(*pak, "game"), 1);
}

}  // namespace

namespace {

// A folder beside the game's with a file the game must never read through
// "pak::", and links from inside the game's folder to it and to a device.
class PakContentTest : public PakTest {
 protected:
  void SetUp() override {
    PakTest::SetUp();
    // This path begins with the text of root itself, so a bare comparison of string prefixes would
    // take the folder for part of the game's.
    outside = root + ".outside";
    std::filesystem::create_directories(outside);
    std::ofstream(outside + "/secret.txt") << "secret";
    Put("Bin/inside.txt", "inside");
    std::filesystem::create_symlink(outside + "/secret.txt", root + "/Bin/out.txt");
    std::filesystem::create_symlink(root + "/Bin/inside.txt", root + "/Bin/alias.txt");
    std::filesystem::create_symlink("/dev/zero", root + "/Bin/zero");
    std::filesystem::create_directories(root + "/Bin/folder");
    ASSERT_EQ(mkfifo((root + "/Bin/pipe").c_str(), 0600), 0);
  }
  void TearDown() override {
    SetPakDeveloperMode(0);
    std::error_code ec;
    // The folder lies beside root and not in it, so it is removed separately. With the error code
    // given, a failed removal does not throw and the base teardown still runs.
    std::filesystem::remove_all(outside, ec);
    PakTest::TearDown();
  }
  std::string outside;
};

TEST_F(PakContentTest, ANameNoArchiveHoldsReadsOnlyRegularFilesOfTheGameFolder) {
  const struct {
    std::string location;
    const char* expected;
  } cases[] = {
      {"pak::Bin\\inside.txt", "inside"},
      {"pak::Bin\\alias.txt", "inside"},      // a link that stays inside
      {"pak::" + outside + "/secret.txt", "<null>"},  // absolute
      {"pak::/dev/zero", "<null>"},           // a device, however named
      {"pak::/dev/././zero", "<null>"},
      {"pak::Bin\\zero", "<null>"},           // a link to a device
      {"pak::Bin\\out.txt", "<null>"},        // a link out of the folder
      {"pak::Bin\\..\\..\\etc\\hostname", "<null>"},
      {"pak::Bin\\pipe", "<null>"},           // opening it would wait for a writer
      {"pak::Bin\\folder", "<null>"},
  };
  // Developer mode changes whether disk or archives are asked first, so the limits are checked
  // under both settings.
  for (int developer : {0, 1}) {
    SetPakDeveloperMode(developer);
    for (const auto& c : cases) {
      EXPECT_EQ(ReadPak(c.location), c.expected) << c.location << " developer " << developer;
      // FileExists has to agree with reading: it gives 1 just where a text is expected.
      EXPECT_EQ(FileExists(c.location), std::string(c.expected) == "<null>" ? 0 : 1) << c.location;
    }
  }
  // Outside "pak::" an absolute name is the program's own business.
  EXPECT_EQ(FileExists(outside + "/secret.txt"), 1);
}

}  // namespace
