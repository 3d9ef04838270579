/*
 * Checks how a record built on TINIFile moves its registered fields between INI text, command-line
 * switches and saved files. The registration blocks tie each bound field to a section, a key and
 * sometimes a switch, and the tests parse or load text into a record and compare fields through
 * that same registration. Two tables drive the line grammar and the switch rules; single tests
 * cover lists, saving, secrets and object fields. The argument list is shared by the whole
 * process, and Load applies it after the file, so a test has to set it before loading.
 */
#include <gtest/gtest.h>

#include "core/AppArgs.h"
#include "core/INIFile.h"
#include "core/Log.h"
#include "platform/Path.h"
#include "platform/Stream.h"
#include "platform/TempDir.h"

namespace {

// Stands in for a resource held by an object field. The loader test fills it from the value text
// and the field's metadata, and SaveText writes its URL back.
class TTestImage : public TObject {
  RF_CLASS(TTestImage, TObject)
 public:
  std::string URL;
  int Flags = 0;
};

// The initial values double as the expected results of skipped lines: Port still reading 12345
// with nothing in DefinedFields means that the line was passed over.
class TTestRecord : public TINIFile {
  RF_CLASS(TTestRecord, TINIFile)
 public:
  int Port = 12345;
  std::string Name = "none";
  int IsServer = 0;
  float Speed = 1.0f;
  double Precise = 0.5;
  int64_t Big = 0;
  uint8_t Small = 0;
  int Slot = 0;
  int PistolSlot = 2;  // a named constant
  std::vector<std::string> Keys;
  std::string GamePassword;
  std::string SavedPassword;
  std::shared_ptr<TTestImage> Image;
  int Unbound = 5;
};

}  // namespace

RF_REGISTER(TTestImage) {
  t.Field("URL", &TTestImage::URL);
  t.Field("Flags", &TTestImage::Flags);
}

// The order of these calls shows in the saved text: sections come out in the order of their first
// key here, so moving a line changes what the exact comparison in the save test expects.
RF_REGISTER(TTestRecord) {
  // The name has no colon, so no key is bound to it. With isconst set, the name is replaced by the
  // field's value inside other values before they are parsed.
  t.Field("PistolSlot", &TTestRecord::PistolSlot).Meta("name", "WEAPON_SLOT_PISTOL").Meta("isconst", "1");
  t.Field("Port", &TTestRecord::Port).Meta("name", "Game:Port").Meta("cmdline", "-port");
  t.Field("Name", &TTestRecord::Name).Meta("name", "Game:Name").Meta("cmdline", "-name");
  // The flag covers the value from a file alone; the switch still sets the field, and Save still
  // writes it.
  t.Field("IsServer", &TTestRecord::IsServer).Meta("name", "Game:IsServer").Meta("cmdline", "-server").Meta("ignoreinfile", "1");
  t.Field("Speed", &TTestRecord::Speed).Meta("name", "Game:Speed").Meta("cmdline", "-speed");
  t.Field("Precise", &TTestRecord::Precise).Meta("name", "Game:Precise");
  t.Field("Big", &TTestRecord::Big).Meta("name", "Game:Big");
  t.Field("Small", &TTestRecord::Small).Meta("name", "Game:Small");
  t.Field("Slot", &TTestRecord::Slot).Meta("name", "Settings:Slot");
  t.Field("Keys", &TTestRecord::Keys).Meta("name", "Keys:Key").Meta("cmdline", "-key");
  t.Field("GamePassword", &TTestRecord::GamePassword).Meta("name", "Game:Password").Meta("cmdline", "-password");
  // Shares its switch with GamePassword. Values after one -password are dealt out in registration
  // order, so swapping these two lines would swap the passwords.
  t.Field("SavedPassword", &TTestRecord::SavedPassword).Meta("name", "Profile:SavedPassword").Meta("cmdline", "-password");
  t.Field("Image", &TTestRecord::Image).Meta("name", "Media:Image").Meta("flags", "3");
  t.Field("Unbound", &TTestRecord::Unbound);
}

namespace {

// Runs with a temporary program folder and a log file in it, so that what
// Load logs can be read back; the argument list is the program alone.
class INIFileTest : public TempDirTest {
 protected:
  // The base comes first because the log is created in its temporary folder, and the real
  // arguments are kept before they are replaced.
  void SetUp() override {
    TempDirTest::SetUp();
    savedArgs = AppArgs();
    SetAppArgs({"prog"});
    InitializeLog("test.Log");
  }
  // Runs in reverse order of SetUp, so the log is closed before the base gives up the folder.
  void TearDown() override {
    DeinitializeLog();
    SetAppArgs(savedArgs);
    TempDirTest::TearDown();
  }
  std::string LogText() { return Get("test.Log"); }
  std::vector<std::string> savedArgs;
};

// The field is looked up by its registered name, such as "Port", not by the key in the text. A
// misspelt one would make the test dereference a failed lookup.
struct GrammarCase {
  const char* what;
  const char* text;
  const char* field;
  const char* expected;  // the field's text afterwards
  size_t defined;        // entries in DefinedFields
};

class INIGrammarTest : public INIFileTest, public ::testing::WithParamInterface<GrammarCase> {};

TEST_P(INIGrammarTest, ParsesLine) {
  const GrammarCase& c = GetParam();
  TTestRecord r;
  r.ParseText(c.text);
  // Comparing text lets one table cover integers, floats and strings. A float is printed with nine
  // significant digits, so 15 reads 15.0000000.
  EXPECT_EQ(TTestRecord::StaticType().FindField(c.field)->GetText(r), c.expected) << c.what;
  // Tells an assignment from a skip when both leave the same value, as with port = 12345 in the
  // first row.
  EXPECT_EQ(r.DefinedFields.size(), c.defined) << c.what;
}

// A value starts after the first =, so Name=A=B gives A=B. Integers take $ for hex and % for
// binary: %101 is 5, and $1FF is 511, of which a byte keeps 255. Constants are replaced as text
// before the number is read, so 1WEAPON_SLOT_PISTOL becomes 12. The generated names carry the row
// index, so a row inserted in the middle renames those after it.
INSTANTIATE_TEST_SUITE_P(
    Lines, INIGrammarTest,
    ::testing::Values(
        GrammarCase{"blanks, capitals, trailing comment", "[GAME]\r\nport = 12345 ; default\r\n", "Port", "12345", 1},
        GrammarCase{"key matched without case", "[game]\r\nPORT=7\r\n", "Port", "7", 1},
        GrammarCase{"value keeps further =", "[Game]\nName=A=B\n", "Name", "A=B", 1},
        GrammarCase{"empty value skipped and not listed", "[Game]\nport=\n", "Port", "12345", 0},
        GrammarCase{"empty key skipped", "[Game]\n=5\n", "Port", "12345", 0},
        GrammarCase{"line without = skipped", "[Game]\nport 5\n", "Port", "12345", 0},
        GrammarCase{"key before any section matches nothing", "port=5\n[Game]\n", "Port", "12345", 0},
        GrammarCase{"blanks inside brackets stay in the section", "[ Game ]\nport=5\n", "Port", "12345", 0},
        GrammarCase{"header without ] takes the rest", "[Game\nport=5\n", "Port", "5", 1},
        GrammarCase{"text after ] ignored", "[Game]junk\nport=5\n", "Port", "5", 1},
        GrammarCase{"comment anywhere", "[Game]\n;port=5\nport=6;=7\n", "Port", "6", 1},
        GrammarCase{"comment cuts the value", "[Game]\nName=a;b\n", "Name", "a", 1},
        GrammarCase{"hex integer", "[Game]\nport=$FF\n", "Port", "255", 1},
        GrammarCase{"binary integer", "[Game]\nport=%101\n", "Port", "5", 1},
        GrammarCase{"integer stops at junk", "[Game]\nport=-7x\n", "Port", "-7", 1},
        GrammarCase{"no digits give 0", "[Game]\nport=abc\n", "Port", "0", 1},
        GrammarCase{"float takes the longest number", "[Game]\nspeed=1.5e1xyz\n", "Speed", "15.0000000", 1},
        GrammarCase{"long keeps 64 bits", "[Game]\nbig=1099511627776\n", "Big", "1099511627776", 1},
        GrammarCase{"byte wraps", "[Game]\nsmall=$1FF\n", "Small", "255", 1},
        GrammarCase{"named constant replaced", "[Settings]\nslot=WEAPON_SLOT_PISTOL\n", "Slot", "2", 1},
        GrammarCase{"constant name is case-sensitive", "[Settings]\nslot=weapon_slot_pistol\n", "Slot", "0", 1},
        GrammarCase{"constant inside a longer value", "[Settings]\nslot=1WEAPON_SLOT_PISTOL\n", "Slot", "12", 1},
        GrammarCase{"last line without line end", "[Game]\nport=9", "Port", "9", 1},
        GrammarCase{"a field without : is never bound", "[Game]\nUnbound=1\n", "Unbound", "5", 0}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

TEST_F(INIFileTest, ListFieldsAppendOneEntryPerLine) {
  TTestRecord r;
  // An entry present before parsing shows that lines append to the list and do not replace it.
  r.Keys = {"old"};
  r.ParseText("[Keys]\nKey=a|fire\nkey=b|left\nKEY=c\nKey=d\nKey=e\n");
  EXPECT_EQ(r.Keys, (std::vector<std::string>{"old", "a|fire", "b|left", "c", "d", "e"}));
  // DefinedFields holds one entry per line read, so the same field appears in it five times.
  EXPECT_EQ(r.DefinedFields.size(), 5u);
}

TEST_F(INIFileTest, IgnoredFieldKeepsValueAndLogsTheKeyAsWritten) {
  TTestRecord r;
  r.ParseText("[gAME]\nisServer=1\n");
  EXPECT_EQ(r.IsServer, 0);
  // An ignored value is still listed as defined; what it loses is the assignment.
  ASSERT_EQ(r.DefinedFields.size(), 1u);
  EXPECT_EQ(r.DefinedFields[0]->Name(), "IsServer");
  EXPECT_NE(LogText().find("Ignoring value for 'gAME:isServer' in INI file, due to metadata flag.\r\n"), std::string::npos);
  r.ApplyCommandLine({"prog", "-server", "1"});
  EXPECT_EQ(r.IsServer, 1);
}

TEST_F(INIFileTest, LoadReadsByteOrderMarks) {
  // The two UTF-8 bytes C3 A9 arrive in the field as the single byte E9.
  Put("utf8.ini", "\xEF\xBB\xBF[Game]\r\nName=caf\xC3\xA9\r\n");
  // The length is given because the text is full of zero bytes: 2 for the mark and 14 characters
  // of 2 bytes make 30. The digits 4 and 2 are written as hex escapes, since a digit right after
  // \0 would be read as part of that octal escape.
  Put("utf16.ini", std::string("\xFF\xFE[\0G\0a\0m\0e\0]\0\n\0p\0o\0r\0t\0=\0\x34\0\x32\0", 30));
  TTestRecord a, b;
  a.Load("utf8.ini");
  b.Load("utf16.ini");
  EXPECT_EQ(a.Name, "caf\xE9");
  EXPECT_EQ(b.Port, 42);
}

TEST_F(INIFileTest, LoadOfAMissingFileRaises) {
  TTestRecord r;
  EXPECT_THROW(r.Load("missing.ini"), TStreamReadException);
}

// The args include the program's name as their first element, as the real list does.
struct SwitchCase {
  const char* what;
  std::vector<std::string> args;
  int port;
  std::string name, gamePassword, savedPassword;
};

class INISwitchTest : public INIFileTest, public ::testing::WithParamInterface<SwitchCase> {};

// The file sets 1000 and "file", which differ from the record's initial values, so each result
// shows whether it came from the default, the file or a switch.
TEST_P(INISwitchTest, AppliesAfterTheFile) {
  const SwitchCase& c = GetParam();
  Put("r.ini", "[Game]\nport=1000\nname=file\n");
  SetAppArgs(c.args);
  TTestRecord r;
  r.Load("r.ini");
  EXPECT_EQ(r.Port, c.port) << c.what;
  EXPECT_EQ(r.Name, c.name) << c.what;
  EXPECT_EQ(r.GamePassword, c.gamePassword) << c.what;
  EXPECT_EQ(r.SavedPassword, c.savedPassword) << c.what;
}

// A word counts as a switch if some field registers it, whatever its first character. So -odd
// becomes the name and -5 the port, while -port after -name leaves the name as the file had it. In
// the shared case, x goes to the first password and -port ends the run, leaving the second empty.
INSTANTIATE_TEST_SUITE_P(
    Switches, INISwitchTest,
    ::testing::Values(
        SwitchCase{"none", {"prog"}, 1000, "file", "", ""},
        SwitchCase{"capital switch wins over the file", {"prog", "-PORT", "99"}, 99, "file", "", ""},
        SwitchCase{"switch as last argument ignored", {"prog", "-port"}, 1000, "file", "", ""},
        SwitchCase{"program's own name is no switch", {"-port", "5"}, 1000, "file", "", ""},
        SwitchCase{"shared switch takes successive values", {"prog", "-password", "a", "b"}, 1000, "file", "a", "b"},
        SwitchCase{"a known switch is never a value", {"prog", "-password", "x", "-port", "9000"}, 9000, "file", "x", ""},
        SwitchCase{"switch after switch", {"prog", "-name", "-port", "7"}, 7, "file", "", ""},
        SwitchCase{"unknown words pass", {"prog", "-what", "-name", "-odd"}, 1000, "-odd", "", ""},
        SwitchCase{"a value is never a switch", {"prog", "-name", "x", "-port", "-5"}, -5, "x", "", ""}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

// A section's keys declared apart ("Game:Password" after "Keys") are still
// written in one block: a second "[game]" would be a second section to
// every reader.
TEST_F(INIFileTest, SaveWritesEachSectionOnceInTheOrderOfItsFirstKey) {
  TTestRecord r;
  // Each of the two line-end characters becomes a blank, hence two blanks in the output; written
  // raw, they would start a new line in the file.
  r.Name = "Two\r\nLines";
  r.Keys = {"a|fire", "b|left"};
  r.Speed = 1.0f;
  r.Save("out.ini");
  // PistolSlot and Unbound are absent because their registration names no section. An empty value
  // is still written as its key and =.
  EXPECT_EQ(Get("out.ini"),
            "[game]\r\nport=12345\r\nname=Two  Lines\r\nisserver=0\r\nspeed=1.00000000\r\nprecise=0.50000000000000000\r\n"
            "big=0\r\nsmall=0\r\npassword=\r\n\r\n[settings]\r\nslot=0\r\n\r\n[keys]\r\nkey=a|fire\r\nkey=b|left\r\n\r\n"
            "[profile]\r\nsavedpassword=\r\n\r\n[media]\r\nimage=\r\n");
  // No temporary file may be left beside the finished one.
  EXPECT_EQ(FileType("out.ini.tmp"), 0);
}

TEST_F(INIFileTest, SaveThenLoadRestoresTheRecord) {
  TTestRecord a;
  a.Port = -3;
  a.Name = "A=B";
  // Neither 0.1f nor 1/3 has an exact decimal form; they survive because floats are written with 9
  // significant digits and doubles with 17.
  a.Speed = 0.1f;
  a.Precise = 1.0 / 3.0;
  a.Big = -(1ll << 40);
  a.Keys = {"x|fire", "y|up"};
  a.Save("a.ini");
  TTestRecord b;
  b.Load("a.ini");
  // IsServer is left out because Load does not take its value from a file.
  for (const TField* f : TTestRecord::StaticType().Fields())
    if (f->Name() != "IsServer") {
      EXPECT_EQ(f->GetText(a), f->GetText(b)) << f->Name();
    }
}

TEST_F(INIFileTest, SaveToAnUnwritableLocationWritesNothing) {
  TTestRecord r;
  // Failure is reported by the return value 0, and the missing folders are not created.
  EXPECT_EQ(r.Save("no\\such\\folder\\r.ini"), 0);
  EXPECT_EQ(FileType("no"), 0);
}

// Command-line values are one-off: Save writes the file's value for a field
// that only a switch changed, and the program's own changes otherwise.
TEST_F(INIFileTest, SaveNeverMakesOneOffSwitchesPermanent) {
  Put("r.ini", "[Game]\r\nport=1000\r\nname=file\r\n");
  SetAppArgs({"prog", "-port", "9000", "-name", "cmd", "-server", "1", "-key", "z|fire"});
  TTestRecord r;
  r.Load("r.ini");
  EXPECT_EQ(r.Port, 9000);
  EXPECT_EQ(r.IsServer, 1);
  // This differs from the switch's "cmd", so Save takes it for the program's own change, while
  // port goes back to the file's 1000.
  r.Name = "changed";
  r.Save("r.ini");
  TTestRecord back;
  // Without this the second Load would apply the switches again and hide what was really saved.
  SetAppArgs({"prog"});
  back.Load("r.ini");
  EXPECT_EQ(back.Port, 1000);
  EXPECT_EQ(back.Name, "changed");
  EXPECT_EQ(back.IsServer, 0);
  EXPECT_TRUE(back.Keys.empty());
}

// Works from the type alone, without a record. The flags line up with the arguments: the values at
// 2, 3 and 7 are marked, but not the switches before them.
TEST_F(INIFileTest, SecretArgumentsAreThePasswordValues) {
  std::vector<std::string> args{"prog", "-password", "a", "b", "-port", "1", "-password", "c", "-name", "x"};
  std::vector<bool> s = TINIFile::SecretArguments(TTestRecord::StaticType(), args);
  EXPECT_EQ(s, (std::vector<bool>{false, false, true, true, false, false, false, true, false, false}));
}

TEST_F(INIFileTest, ObjectFieldsLoadThroughTheRegisteredLoader) {
  // Registered for the base class TObject, yet it serves a field of type TTestImage.
  RegisterINIObjectLoader(TObject::StaticType(), [](const TField& f, std::string_view value) -> ObjectRef {
    auto img = std::make_shared<TTestImage>();
    img->URL = std::string(value);
    img->Flags = std::stoi(f.MetaData("flags"));
    return img;
  });
  TTestRecord r;
  r.ParseText("[Media]\nImage=pak::Bin\\Graphics\\a.png\n");
  // Comes before the assertions: a failed ASSERT leaves the test at once, and the loader would
  // stay registered. The second half also depends on there being none.
  UnregisterINIObjectLoader(TObject::StaticType());
  ASSERT_TRUE(r.Image);
  EXPECT_EQ(r.Image->URL, "pak::Bin\\Graphics\\a.png");
  EXPECT_EQ(r.Image->Flags, 3);
  EXPECT_NE(r.SaveText().find("[media]\r\nimage=pak::Bin\\Graphics\\a.png\r\n"), std::string::npos);

  TTestRecord none;
  none.ParseText("[Media]\nImage=x.png\n");
  // With no loader the field stays empty, though the line still counts as defined.
  EXPECT_FALSE(none.Image);
  EXPECT_EQ(none.DefinedFields.size(), 1u);
}

}  // namespace
