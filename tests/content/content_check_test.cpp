// The base archive the build stages (game/data/game.dat) against what the
// code and the content itself name: every "pak::" literal in the game's
// sources, and every picture a description or font names, must be in it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/Pak.h"
#include "script/Compiler.h"
#include "script/ScriptIO.h"
#include "game/GameMode.h"
#include "net/GeoIP.h"
#include "platform/Text.h"

namespace {

namespace fs = std::filesystem;

const char* const SOURCE_FOLDERS[] = {"core", "world", "net", "actors", "script", "ui", "editor"};

// Locations the code names that this archive does not have yet: optional
// files, and content that arrives with the issue that builds its subsystem.
// Keys as TPakFile::FixURL makes them; the value says what they wait for.
const std::map<std::string, std::string> ALLOWED_MISSING = {
    {"bin\\config\\geoip\\geoip.dat", "Networking: GeoIP country lookup"},
};

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The string literals of a C++ source outside comments, unescaped.
std::vector<std::string> StringLiterals(const std::string& src) {
  std::vector<std::string> out;
  size_t i = 0, n = src.size();
  while (i < n) {
    if (src.compare(i, 2, "//") == 0) {
      i = src.find('\n', i);
      if (i == std::string::npos) break;
    } else if (src.compare(i, 2, "/*") == 0) {
      i = src.find("*/", i + 2);
      if (i == std::string::npos) break;
      i += 2;
    } else if (src[i] == '\'') {  // character literal, or a digit separator
      size_t j = i + 1;
      if (j < n && src[j] == '\\') j += 2; else j += 1;
      i = (j < n && src[j] == '\'') ? j + 1 : i + 1;
    } else if (src.compare(i, 3, "R\"(") == 0) {
      size_t end = src.find(")\"", i + 3);
      if (end == std::string::npos) break;
      out.push_back(src.substr(i + 3, end - i - 3));
      i = end + 2;
    } else if (src[i] == '"') {
      std::string lit;
      ++i;
      while (i < n && src[i] != '"') {
        if (src[i] == '\\' && i + 1 < n) {
          char e = src[i + 1];
          lit += e == 'n' ? '\n' : e == 't' ? '\t' : e;
          i += 2;
        } else {
          lit += src[i++];
        }
      }
      ++i;
      out.push_back(lit);
    } else {
      ++i;
    }
  }
  return out;
}

struct TNamedLocation {
  std::string Key;    // lookup key
  std::string Where;  // first source file naming it
};

// Every "pak::" location the sources name with a whole literal.
std::vector<TNamedLocation> NamedLocations() {
  std::map<std::string, std::string> found;
  for (const char* folder : SOURCE_FOLDERS) {
    fs::path dir = fs::path(ROTFALL_SOURCE_DIR) / folder;
    if (!fs::is_directory(dir)) continue;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
      std::string ext = entry.path().extension().string();
      if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".h")) continue;
      for (const std::string& lit : StringLiterals(ReadFile(entry.path()))) {
        if (lit.size() <= 5 || lit.compare(0, 5, "pak::") != 0) continue;
        std::string key = TPakFile::FixURL(lit);
        found.emplace(key, fs::relative(entry.path(), ROTFALL_SOURCE_DIR).string());
      }
    }
  }
  std::vector<TNamedLocation> out;
  for (auto& [key, where] : found) out.push_back({key, where});
  return out;
}

class ContentCheck : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    archivePath_ = std::string(ROTFALL_BINARY_DIR) + "/game/data/game.dat";
    pak_ = std::make_shared<TPakFile>();
    if (!fs::is_regular_file(archivePath_) || !pak_->Load(archivePath_)) return;
    for (const std::string& url : pak_->ObjectEnumerator()) entries_.insert(TPakFile::FixURL(url));
  }
  static void TearDownTestSuite() {
    pak_->Dispose();
    pak_.reset();
    entries_.clear();
  }
  static bool Has(const std::string& key) { return entries_.count(TPakFile::FixURL(key)) > 0; }
  static bool HasFolder(const std::string& key) {
    std::string prefix = TPakFile::FixURL(key);
    return std::any_of(entries_.begin(), entries_.end(), [&](const std::string& e) { return e.rfind(prefix, 0) == 0; });
  }
  static std::string Text(const std::string& key) {
    BankRef bank = pak_->GetFileBank(key);
    return bank ? std::string(bank->Data().begin(), bank->Data().end()) : std::string();
  }

  static inline std::string archivePath_;
  // Scripts read straight from the archive, always from source.
  class TArchiveScriptHost : public TNoScriptHost {
   public:
    std::optional<std::vector<uint8_t>> ReadFile(std::string_view location) override {
      BankRef bank = pak_->GetFileBank(location);
      if (!bank) return std::nullopt;
      return bank->Data();
    }
    bool FileExists(std::string_view location) override { return Has(std::string(location)); }
    bool DeveloperMode() override { return true; }
  };
  static inline PakRef pak_;
  static inline std::set<std::string> entries_;
};

TEST_F(ContentCheck, ArchiveIsStaged) {
  ASSERT_FALSE(entries_.empty()) << "no base archive at " << archivePath_ << " (built by the \"game\" target)";
}

TEST_F(ContentCheck, EveryLocationTheCodeNamesIsInTheArchive) {
  ASSERT_FALSE(entries_.empty());
  std::vector<TNamedLocation> named = NamedLocations();
  ASSERT_FALSE(named.empty()) << "the scan found no \"pak::\" literal at all";
  for (const TNamedLocation& loc : named) {
    bool folder = !loc.Key.empty() && loc.Key.back() == '\\';
    bool present = folder ? HasFolder(loc.Key) : Has(loc.Key);
    auto allowed = ALLOWED_MISSING.find(loc.Key);
    std::printf("pak::%s (%s): %s\n", loc.Key.c_str(), loc.Where.c_str(),
                present ? "in the archive" : allowed != ALLOWED_MISSING.end() ? allowed->second.c_str() : "MISSING");
    if (allowed != ALLOWED_MISSING.end()) continue;
    EXPECT_TRUE(present) << "\"pak::" << loc.Key << "\" (named in " << loc.Where << ") is not in the base archive";
  }
}

// What the maps name: every "pak::" value of a map source (tileset, next
// map, scripts, objects' fields) and the game-mode script each map runs
// (its GameModeName or legacy GameMode, "Wave" when it names none), with the
// game's own mapping of the built-in names. Scripts are never allowed to be
// missing: a map would run without its rules.
std::vector<TNamedLocation> MapLocations() {
  std::vector<TNamedLocation> out;
  const fs::path dir = fs::path(ROTFALL_SOURCE_DIR) / "content" / "Maps";
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (entry.path().extension() != ".txt") continue;
    const std::string where = fs::relative(entry.path(), ROTFALL_SOURCE_DIR).string();
    std::istringstream lines(ReadFile(entry.path()));
    std::string line, mode = "Wave";
    while (std::getline(lines, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.empty() || line[0] == '#') continue;
      const size_t eq = line.find('=');
      if (eq == std::string::npos) continue;
      std::string key = line.substr(0, eq), value = line.substr(eq + 1);
      key.erase(key.find_last_not_of(' ') + 1);
      value.erase(0, value.find_first_not_of(' '));
      if (key == "GameModeName") mode = value;
      if (key == "GameMode" && (value == "0" || value == "1")) mode = value == "0" ? "Wave" : "Objective";
      if (value.rfind("pak::", 0) == 0) out.push_back({TPakFile::FixURL(value), where});
    }
    out.push_back({TPakFile::FixURL(TGameMode::MapLocation(mode)), where + " (game mode)"});
  }
  return out;
}

TEST_F(ContentCheck, EveryLocationAMapNamesIsInTheArchive) {
  ASSERT_FALSE(entries_.empty());
  std::vector<TNamedLocation> named = MapLocations();
  ASSERT_FALSE(named.empty());
  for (const TNamedLocation& loc : named)
    EXPECT_TRUE(Has(loc.Key)) << "\"pak::" << loc.Key << "\" (named in " << loc.Where << ") is not in the base archive";
}

TEST_F(ContentCheck, ScriptsAreNeverAllowedToBeMissing) {
  for (const auto& [key, why] : ALLOWED_MISSING) {
    const bool script = key.size() > 3 && key.compare(key.size() - 3, 3, ".mc") == 0;
    EXPECT_FALSE(script || key.find("\\tutorials\\") != std::string::npos || key.find("\\game modes\\") != std::string::npos)
        << key << " may not be missing";
  }
}

TEST_F(ContentCheck, AllowListNamesOnlyMissingLocations) {
  // An entry that has arrived must leave the list, so the list stays honest.
  ASSERT_FALSE(entries_.empty());
  for (const auto& [key, why] : ALLOWED_MISSING) EXPECT_FALSE(Has(key)) << key << " is in the archive now";
}

// The country flags (tools/content/makeflags.py): each named by a GeoIP
// country code, 12 x 8, and the common ones there.
TEST_F(ContentCheck, FlagsAreCountryCodesOfOneSize) {
  ASSERT_FALSE(entries_.empty());
  const std::string folder = TPakFile::FixURL("Bin\\Graphics\\GeoIP\\Flags\\");
  const auto& codes = TGeoIP::CountryCodes();
  int flags = 0;
  for (const std::string& key : entries_) {
    if (key.rfind(folder, 0) != 0) continue;
    ++flags;
    const std::string name = key.substr(folder.size());
    ASSERT_GT(name.size(), 4u) << key;
    const std::string code = name.substr(0, name.size() - 4);
    EXPECT_EQ(name.substr(name.size() - 4), ".png") << key;
    EXPECT_TRUE(std::any_of(codes.begin(), codes.end(), [&](const char* c) { return EqualsNoCase(c, code); }))
        << key << " is no country code";
    const std::string png = Text(key);
    ASSERT_GE(png.size(), 24u) << key;
    auto be32 = [&](size_t at) {
      return (uint32_t(uint8_t(png[at])) << 24) | (uint32_t(uint8_t(png[at + 1])) << 16) |
             (uint32_t(uint8_t(png[at + 2])) << 8) | uint32_t(uint8_t(png[at + 3]));
    };
    EXPECT_EQ(be32(16), 12u) << key;
    EXPECT_EQ(be32(20), 8u) << key;
  }
  EXPECT_GT(flags, 50);
  for (const char* common : {"US", "GB", "DE", "FR", "JP", "BR", "IN", "CN", "RU", "CA", "AU", "EU"})
    EXPECT_TRUE(Has(folder + ToLower(common) + ".png")) << common;
}

// Pictures named inside descriptions and fonts ("URL=", "SubImage="), read
// from the archive itself.
TEST_F(ContentCheck, DescriptionsNameOnlyPicturesTheArchiveHas) {
  ASSERT_FALSE(entries_.empty());
  int descriptions = 0;
  for (const std::string& key : entries_) {
    if (key.size() < 4 || key.compare(key.size() - 4, 4, ".ini") != 0) continue;
    std::istringstream lines(Text(key));
    std::string line;
    while (std::getline(lines, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      size_t eq = line.find('=');
      if (eq == std::string::npos) continue;
      std::string name = line.substr(0, eq);
      std::transform(name.begin(), name.end(), name.begin(), ::tolower);
      if (name != "url" && name != "subimage") continue;
      ++descriptions;
      EXPECT_TRUE(Has(line.substr(eq + 1))) << key << " names " << line.substr(eq + 1) << ", not in the archive";
    }
  }
  EXPECT_GT(descriptions, 0);
}

// Every font the game loads has four sheets and an advance for the
// printable Latin-1 characters it shows (letters, digits, accented letters).
TEST_F(ContentCheck, FontsCoverLatin1) {
  const char* const fonts[] = {
      "pak::bin\\fonts\\general.ini",      "pak::bin\\fonts\\hud.ini",
      "pak::bin\\fonts\\console\\font.ini", "pak::Bin\\Fonts\\HUD\\menu.ini",
      "pak::Bin\\Fonts\\HUD\\score.ini",   "pak::bin\\fonts\\HUD\\general.ini",
      "pak::bin\\fonts\\HUD\\UI\\vendingmachine.ini", "pak::Bin\\Fonts\\GUI\\small.ini",
      "pak::Bin\\Fonts\\GUI\\control.ini"};
  ASSERT_FALSE(entries_.empty());
  for (const char* font : fonts) {
    std::string text = Text(font);
    ASSERT_FALSE(text.empty()) << font;
    std::set<int> glyphs;
    int sheets = 0;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
      if (line.rfind("URL=", 0) == 0) ++sheets;
      if (line.rfind("Glyph=", 0) == 0) {
        int index = std::stoi(line.substr(6)), width = std::stoi(line.substr(line.find(',') + 1));
        if (width > 0) glyphs.insert(index + 1);
      }
    }
    EXPECT_EQ(sheets, 4) << font;
    for (int code = 32; code <= 255; ++code) {
      if (code >= 127 && code < 161) continue;
      EXPECT_TRUE(glyphs.count(code)) << font << " has no glyph for character " << code;
    }
  }
}

// Every script is compiled behind the archive's header: it must compile, and
// its names must reach the script.
TEST_F(ContentCheck, ScriptHeaderCompiles) {
  ASSERT_TRUE(Has(TCompiler::HEADER_LOCATION));
  TArchiveScriptHost host;
  SetScriptHost(&host);
  auto script = TCompiler::CompileString("function Main() { return DIR_WEST + NO_CLIENT + EVERYONE; }");
  ResetScriptHost();
  EXPECT_TRUE(script) << TCompiler::GetError();
}

// Every script the archive ships (game modes, tutorials, achievements, map
// scripts, object scripts) compiles behind the header: one that does not
// would leave a match without its rules or a hint out.
TEST_F(ContentCheck, EveryShippedScriptCompiles) {
  ASSERT_FALSE(entries_.empty());
  TArchiveScriptHost host;
  SetScriptHost(&host);
  int scripts = 0;
  for (const std::string& key : entries_) {
    if (key.size() < 3 || key.compare(key.size() - 3, 3, ".mc") != 0 || key == TPakFile::FixURL(TCompiler::HEADER_LOCATION))
      continue;
    ++scripts;
    EXPECT_TRUE(TCompiler::Compile("pak::" + key)) << key << ": " << TCompiler::GetError();
  }
  ResetScriptHost();
  EXPECT_GE(scripts, 12);
}

// The program carries its loading-screen pictures: each is a PNG, the splash
// is cut into 16 x 16 frames one pixel apart, and the staged program holds
// the bytes.
TEST(EmbeddedPictures, ArePicturesInsideTheProgram) {
  std::string program = ReadFile(std::string(ROTFALL_BINARY_DIR) + "/game/Rotfall");
  ASSERT_FALSE(program.empty());
  for (const char* name : {"Menu/title.png", "Menu/splat.png", "Updater/Background.png"}) {
    std::string png = ReadFile(std::string(ROTFALL_BINARY_DIR) + "/content/IncBin/" + name);
    ASSERT_GT(png.size(), 24u) << name;
    EXPECT_EQ(png.compare(0, 8, "\x89PNG\r\n\x1a\n"), 0) << name;
    EXPECT_NE(program.find(png), std::string::npos) << name << " is not inside the program";
    if (std::string(name) == "Menu/splat.png") {
      auto be32 = [&](size_t at) {
        return (uint32_t(uint8_t(png[at])) << 24) | (uint32_t(uint8_t(png[at + 1])) << 16) |
               (uint32_t(uint8_t(png[at + 2])) << 8) | uint32_t(uint8_t(png[at + 3]));
      };
      uint32_t w = be32(16), h = be32(20);
      EXPECT_GE((w / 17) * (h / 17), 1u);
      EXPECT_EQ(w % 17, 0u);
    }
  }
}

TEST(ContentScan, LiteralsOutsideCommentsOnly) {
  const std::string src =
      "// \"pak::in\\\\comment\"\n"
      "/* \"pak::block\" */ auto a = \"pak::Bin\\\\Config\\\\Ranks.ini\"; char q = '\"';\n"
      "auto b = \"x\\\"pak::not\"; int n = 1'000; auto c = \"pak::c\";";
  std::vector<std::string> lits = StringLiterals(src);
  std::vector<std::string> pak;
  for (auto& l : lits)
    if (l.rfind("pak::", 0) == 0) pak.push_back(l);
  EXPECT_EQ(pak, (std::vector<std::string>{"pak::Bin\\Config\\Ranks.ini", "pak::c"}));
}

}  // namespace
