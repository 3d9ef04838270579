// Media and input natives: the engine's images, fonts and text drawing,
// sounds and music, the bound input actions and their simulation. On the
// server, which has no player at its keyboard, the input natives do nothing
// and read nothing pressed.
#include <map>

#include "core/BitmapFont.h"
#include "core/Engine.h"
#include "core/GraphicsSetup.h"
#include "core/Image.h"
#include "core/Input.h"
#include "core/Sound.h"
#include "platform/Audio.h"
#include "platform/Path.h"
#include "platform/Text.h"
#include "script/NativeSupport.h"
#include "script/Natives.h"
#include "game/MediaNatives.h"
#include "game/HUD.h"
#include "world/EffectsHost.h"

namespace {

// Media come from the archives or the program's own folder: an absolute
// path, a drive, a scheme other than "pak::" or a ".." is refused, and only
// regular files are read (a device would never end).
std::string MediaLocation(TScriptThread& t, const std::string& location) {
  // The scheme matches in either case, so "PAK::" counts too. Here a ".." is refused wherever it
  // stands, even inside a name such as "a..b". An accepted archive location goes back as it was
  // given, with no test that the entry exists.
  if (location.size() >= 5 && EqualsNoCase(std::string_view(location).substr(0, 5), "pak::")) {
    if (location.find("..") != std::string::npos) t.Error("Media location \"" + location + "\" may not climb with \"..\".");
    return location;
  }
  bool refused = !location.empty() && (location[0] == '/' || location[0] == '\\');
  // A colon is refused at any position, which covers a drive such as "c:" and other schemes with
  // one test.
  refused = refused || location.find(':') != std::string::npos;
  size_t start = 0;
  // Each part between separators is compared whole: in "a/../b" the part from 2 up to 4 is ".."
  // and is refused, while "a..b" passes. The loop runs one step past the last character so that a
  // closing part, as in "a/..", is tested as well.
  for (size_t i = 0; i <= location.size() && !refused; ++i) {
    if (i == location.size() || location[i] == '/' || location[i] == '\\') {
      refused = location.compare(start, i - start, "..") == 0 && i - start == 2;
      start = i + 1;
    }
  }
  if (refused) t.Error("Media location \"" + location + "\" is outside the game's folder and archives.");
  // A missing file or a folder gives an empty string without an error, so the loading natives test
  // for empty before they load.
  return FileType(location) == 1 ? location : std::string();
}

// Text markup loads the pictures of its img tags: their locations obey the
// same rule before the text reaches the font.
void CheckedMarkup(TScriptThread& t, const std::string& text) {
  // The search goes on just behind the last "[", not behind its "]", so a tag after a stray
  // bracket is still seen: "[[img=a.png]" yields the body "[img=a.png" first and "img=a.png" on
  // the next round.
  for (size_t open = text.find('['); open != std::string::npos; open = text.find('[', open + 1)) {
    const size_t close = text.find(']', open + 1);
    // With no "]" behind this bracket there is none behind a later one either, so the scan can
    // stop.
    if (close == std::string::npos) break;
    std::string_view body = std::string_view(text).substr(open + 1, close - open - 1);
    const size_t eq = body.find('=');
    if (eq == std::string_view::npos || ToLower(Trim(body.substr(0, eq))) != "img") continue;
    std::string_view arg = body.substr(eq + 1);
    // What follows a comma is not part of the location: "[img=pak::a.png,2]" checks "pak::a.png".
    // Without a comma, find gives npos and the whole argument stays.
    arg = arg.substr(0, arg.find(','));
    // The returned location is dropped, because only the error counts here. A picture that is
    // merely missing passes this check.
    MediaLocation(t, std::string(TrimView(arg)));
  }
}

std::shared_ptr<TImage> ImageArg(TScriptThread& t, int i) { return ObjectArg<TImage>(t, i); }
std::shared_ptr<TBitmapFont> FontArg(TScriptThread& t, int i) { return ObjectArg<TBitmapFont>(t, i); }
std::shared_ptr<TAudioChannel> ChannelArg(TScriptThread& t) { return ObjectArg<TAudioChannel>(t, 0); }

// Keyed by the lower-cased location. An entry holds its own reference, so the picture stays loaded
// after the scripts have let go of it.
std::map<std::string, ImageRef>& ScriptImageCache() {
  static std::map<std::string, ImageRef> cache;
  return cache;
}

// --- Images and text ---

int sf_LoadImage(TScriptThread& t) {
  t.CheckParameterCount(1);
  const std::string location = t.GetParameterString(0);
  const std::string key = ToLower(location);
  auto& cache = ScriptImageCache();
  // A hit hands out the same object again: "Gfx/A.png" and "gfx/a.png" share one picture.
  if (auto it = cache.find(key); it != cache.end() && it->second) {
    t.SetReturnValueObject(it->second);
    return 0;
  }
  const std::string where = MediaLocation(t, location);
  ImageRef image = where.empty() ? nullptr : LoadImage(where, -1);
  // A failed load is not stored, so a later call for the same location tries again.
  if (image) cache[key] = image;
  t.SetReturnValueObject(image);
  return 0;
}

// The picture cut into cells, of which the image keeps count from the
// first on (its frame 0 is the first cell); null when none of them is there.
int sf_LoadAnimImage(TScriptThread& t) {
  t.CheckParameterCount(5);
  const std::string location = t.GetParameterString(0);
  const int32_t w = t.GetParameterInteger(1), h = t.GetParameterInteger(2);
  const int32_t first = t.GetParameterInteger(3), count = t.GetParameterInteger(4);
  const std::string where = MediaLocation(t, location);
  ImageRef image;
  // Sizes or ranges that make no sense give the script null instead of an error. With first 4 and
  // count 3, the script's frames 0 to 2 are cells 4 to 6. Unlike LoadImage this keeps no cache, so
  // each call loads the picture anew.
  if (!where.empty() && w > 0 && h > 0 && first >= 0 && count > 0)
    image = ImageCells(LoadAnimImage(where, w, h, 0, 0, -1), first, count);
  t.SetReturnValueObject(image);
  return 0;
}

int sf_DrawImage(TScriptThread& t) {
  t.CheckParameterCount(4);
  auto image = ImageArg(t, 0);
  DrawImage(image.get(), static_cast<float>(t.GetParameterInteger(1)), static_cast<float>(t.GetParameterInteger(2)),
            t.GetParameterInteger(3));
  return 0;
}

int sf_ImageWidth(TScriptThread& t) {
  t.CheckParameterCount(1);
  t.SetReturnValueInteger(ImageWidth(ImageArg(t, 0).get()));
  return 0;
}

int sf_ImageHeight(TScriptThread& t) {
  t.CheckParameterCount(1);
  t.SetReturnValueInteger(ImageHeight(ImageArg(t, 0).get()));
  return 0;
}

int sf_GetConsoleFont(TScriptThread& t) {
  t.CheckParameterCount(0);
  t.SetReturnValueObject(EffectsConsoleFont());
  return 0;
}

int sf_GetScoreFont(TScriptThread& t) {
  t.CheckParameterCount(0);
  // Must come before the font is read, since a script may ask for it before anything else has
  // loaded the HUD's media.
  LoadHUDMedia();
  t.SetReturnValueObject(HUDMedia().ScoreFont);
  return 0;
}

int sf_GraphicsWidth(TScriptThread& t) {
  t.CheckParameterCount(0);
  t.SetReturnValueInteger(GraphicsWidth());
  return 0;
}

int sf_GraphicsHeight(TScriptThread& t) {
  t.CheckParameterCount(0);
  t.SetReturnValueInteger(GraphicsHeight());
  return 0;
}

int sf_TextWidth(TScriptThread& t) {
  t.CheckParameterCount(2);
  const std::string text = t.GetParameterString(0);
  // Measuring hands the font the same markup as drawing does, so it needs the same check.
  CheckedMarkup(t, text);
  t.SetReturnValueInteger(TextWidth(text, FontArg(t, 1).get(), 1));
  return 0;
}

int sf_TextHeight(TScriptThread& t) {
  t.CheckParameterCount(2);
  const std::string text = t.GetParameterString(0);
  CheckedMarkup(t, text);
  t.SetReturnValueInteger(TextHeight(text, FontArg(t, 1).get(), 1));
  return 0;
}

int sf_DrawText(TScriptThread& t) {
  t.CheckParameterCount(4);
  const std::string text = t.GetParameterString(0);
  const float x = static_cast<float>(t.GetParameterInteger(1)), y = static_cast<float>(t.GetParameterInteger(2));
  CheckedMarkup(t, text);
  DrawText(text, x, y, FontArg(t, 3).get(), 1);
  return 0;
}

// --- Sound ---

int sf_LoadSound(TScriptThread& t) {
  t.CheckParameterCount(2);
  const std::string location = t.GetParameterString(0);
  const int32_t flags = t.GetParameterInteger(1);
  const std::string where = MediaLocation(t, location);
  // The script gets null for a file that is not there and has to test for it. Each call loads
  // again, so a script should keep the sound it got.
  t.SetReturnValueObject(where.empty() ? nullptr : LoadSound(where, flags));
  return 0;
}

int sf_PlaySound(TScriptThread& t) {
  t.CheckParameterCount(1);
  t.SetReturnValueObject(PlaySound(ObjectArg<TSound>(t, 0)));
  return 0;
}

int sf_CueSound(TScriptThread& t) {
  t.CheckParameterCount(1);
  t.SetReturnValueObject(CueSound(ObjectArg<TSound>(t, 0)));
  return 0;
}

int sf_PauseChannel(TScriptThread& t) {
  t.CheckParameterCount(1);
  ChannelArg(t)->Pause();
  return 0;
}

int sf_ResumeChannel(TScriptThread& t) {
  t.CheckParameterCount(1);
  ChannelArg(t)->Resume();
  return 0;
}

int sf_StopChannel(TScriptThread& t) {
  t.CheckParameterCount(1);
  ChannelArg(t)->Stop();
  return 0;
}

int sf_SetBGM(TScriptThread& t) {
  t.CheckParameterCount(1);
  const std::string location = t.GetParameterString(0);
  // An empty location is reported as a null parameter; it does not serve as a way to stop the
  // music.
  if (location.empty()) t.ThrowNullParameterError(0);
  const std::string where = MediaLocation(t, location);
  // When the file is missing PlayBGM is not called, and the script gets neither an error nor a
  // return value that says so.
  if (!where.empty()) PlayBGM(where);
  return 0;
}

int sf_FadeBGM(TScriptThread& t) {
  t.CheckParameterCount(3);
  // The third parameter is read as a float like the others and then cut to a whole number, as
  // FadeBGM takes it.
  FadeBGM(static_cast<float>(t.GetParameterFloat(0)), static_cast<float>(t.GetParameterFloat(1)),
          TruncateToInt(t.GetParameterFloat(2)));
  return 0;
}

// --- Input ---

int sf_KeyDown(TScriptThread& t) {
  t.CheckParameterCount(1);
  const std::string action = t.GetParameterString(0);
  // The action is read before the server test, so a script's parameters go through the same reads
  // on both sides. The key's value is cut to a whole number: a fraction below 1 reaches the script
  // as 0.
  t.SetReturnValueInteger(ScriptOnServer() ? 0 : TruncateToInt(BindedKeyDown(action)));
  return 0;
}

int sf_KeyHit(TScriptThread& t) {
  t.CheckParameterCount(1);
  const std::string action = t.GetParameterString(0);
  t.SetReturnValueInteger(ScriptOnServer() ? 0 : BindedKeyHit(action));
  return 0;
}

// One native for each engine function passed as F. F receives a view, so the action string has to
// live in a local until the call returns.
template <void (*F)(std::string_view)>
int SimulateKey(TScriptThread& t) {
  t.CheckParameterCount(1);
  const std::string action = t.GetParameterString(0);
  if (!ScriptOnServer()) F(action);
  return 0;
}

// The template argument is the state to set: true makes the native that disables input, false the
// one that enables it.
template <bool Disabled>
int SetAllInput(TScriptThread& t) {
  t.CheckParameterCount(0);
  if (!ScriptOnServer()) SetAllInputDisabled(Disabled);
  return 0;
}

template <int Disabled>
int SetEngineInput(TScriptThread& t) {
  t.CheckParameterCount(0);
  // A plain flag, not a counter: one EnableInput undoes several DisableInput calls. Without an
  // engine the call does nothing.
  if (!ScriptOnServer() && GameEngine) GameEngine->_inputDisabled = Disabled;
  return 0;
}

// Pairs the name a script calls with its function. A new native needs its entry here or in kKeys,
// or the family does not contain it.
const TNativeEntry kMedia[] = {
    {"LoadImage", sf_LoadImage}, {"LoadAnimImage", sf_LoadAnimImage}, {"DrawImage", sf_DrawImage},
    {"ImageWidth", sf_ImageWidth}, {"ImageHeight", sf_ImageHeight}, {"GetConsoleFont", sf_GetConsoleFont},
    {"GetScoreFont", sf_GetScoreFont}, {"GraphicsWidth", sf_GraphicsWidth}, {"GraphicsHeight", sf_GraphicsHeight},
    {"TextWidth", sf_TextWidth}, {"TextHeight", sf_TextHeight}, {"DrawText", sf_DrawText},
    {"LoadSound", sf_LoadSound}, {"PlaySound", sf_PlaySound}, {"CueSound", sf_CueSound},
    {"SetBGM", sf_SetBGM}, {"FadeBGM", sf_FadeBGM}, {"ResumeChannel", sf_ResumeChannel},
    {"StopChannel", sf_StopChannel}, {"PauseChannel", sf_PauseChannel}, {"DisableAllInput", SetAllInput<true>},
    {"EnableAllInput", SetAllInput<false>}, {"DisableInput", SetEngineInput<1>}, {"EnableInput", SetEngineInput<0>},
};
// Kept apart from kMedia because these natives take another place in the registration order, 110
// instead of 50.
const TNativeEntry kKeys[] = {
    {"KeyDown", sf_KeyDown}, {"KeyHit", sf_KeyHit}, {"PressKey", SimulateKey<PressKey>},
    {"ReleaseKey", SimulateKey<ReleaseKey>}, {"HitKey", SimulateKey<HitKey>},
};

// Order keys place each block where it stands in the game's registration list.
const TNativeFamily kMediaFamily("media", 50, kMedia);
// The name is the link to RegisterMediaNatives, which asks for both families by these strings;
// change them together.
const TNativeFamily kKeysFamily("media.keys", 110, kKeys);

}  // namespace

// Registers both families and returns the sum of the two results.
int RegisterMediaNatives() { return RegisterNativeFamily("media") + RegisterNativeFamily("media.keys"); }
