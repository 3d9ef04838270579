// Feeds arbitrary bytes to the game as a downloaded mod: mounted as a mod
// archive the way the game mounts "Data\Mod", then every entry is read the
// way loading reads it: definitions (weapons, modifiers, items), maps and
// scripts. Nothing may crash; nothing is read from outside the archive.
// Seeds: small mods of our own content (fuzz/seeds.py).
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "core/Pak.h"
#include "game/Item.h"
#include "game/Weapon.h"
#include "platform/Path.h"
#include "platform/Stream.h"
#include "platform/Text.h"
#include "script/Compiler.h"
#include "script/ScriptIO.h"
#include "world/EntityList.h"
#include "world/Map.h"

namespace {

// No picture is decoded while fuzzing: an "image" property keeps its location.
ImageRef StandInImage(std::string_view location) {
  auto image = NewObject<TImage>();
  image->URL = location;
  return image;
}

// Scripts read through the archives, as the game's host does; nothing is logged.
class TPakOnlyScriptHost : public TNoScriptHost {
 public:
  std::optional<std::vector<uint8_t>> ReadFile(std::string_view location) override {
    if (location.size() < 5 || !EqualsNoCase(location.substr(0, 5), "pak::")) return std::nullopt;
    StreamRef in = OpenStream(location, true, false);
    if (!in) return std::nullopt;
    BankRef bank = ReadAll(*in, int64_t(1) << 24);
    return std::vector<uint8_t>(bank->Data().begin(), bank->Data().end());
  }
  bool FileExists(std::string_view location) override { return ::FileExists(location) != 0; }
  void Log(const std::string&, int) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = [] {
    static TPakOnlyScriptHost host;
    SetScriptHost(&host);
    RegisterPakScheme();
    SetMapImageLoader(&StandInImage);
    return true;
  }();
  (void)ready;
  RegisterIncbin("mod.rfmod", std::span<const uint8_t>(data, size));
  PakRef mod = LoadPakFile("incbin::mod.rfmod", "", 1);
  if (mod) {
    for (const std::string& url : mod->ObjectEnumerator()) {
      const std::string location = "pak::" + url;
      const std::string ext = ToLower(ExtractExt(url));
      const std::string folder = ToLower(url);
      if (ext == "ini" && folder.find("weapon modifiers") != std::string::npos) {
        LoadWeaponModifierDefinition(location, StripAll(url));
      } else if (ext == "ini" && folder.find("weapons") != std::string::npos) {
        LoadWeaponDefinition(location);
      } else if (ext == "ini" && folder.find("items") != std::string::npos) {
        LoadItemDefinition(location);
      } else if (ext == "map") {
        if (StreamRef in = OpenStream(location, true, false)) {
          auto map = NewObject<TMap>();
          map->Load(*in);
          map->Dispose();
          ResetWorldState();
        }
      } else if (ext == "mc") {
        // An entry that cannot be read is TStreamReadException, which every
        // caller of the game catches and logs.
        try {
          (void)TCompiler::Compile(location);
        } catch (const TStreamReadException&) {
        }
      }
    }
    TItem::GenerateSpawnWeightTable();
  }
  ResetWeapons();
  ResetItems();
  DisposeAllPakFiles();
  return 0;
}
