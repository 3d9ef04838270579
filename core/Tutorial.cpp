/*
 * Runs scripted tutorial hints and draws their box. LoadTutorialScript makes the object and Create
 * starts its script; afterwards Update executes the script's process, and RecieveTutorialStat
 * calls the script's handler for an event. The fields mirror script globals, copied in by
 * GetStatsFromScript and out by SetStatsToScript. TutorialList holds shared references, while the
 * tutorial whose script is executing is noted in g_running.
 */
#include "core/Tutorial.h"

#include <algorithm>
#include <exception>

#include "core/BitmapFont.h"
#include "core/Console.h"
#include "core/GraphicsSetup.h"
#include "core/Log.h"
#include "platform/Graphics.h"
#include "platform/Text.h"
#include "core/EventScript.h"
#include "script/Symbol.h"

RF_REGISTER(TTutorial) {
  t.Field("AutoSave", &TTutorial::AutoSave);
  t.Field("TypeName", &TTutorial::TypeName);
  t.Field("Name", &TTutorial::Name);
  t.Field("Description", &TTutorial::Description);
  t.Field("Completed", &TTutorial::Completed);
  t.Field("Interval", &TTutorial::Interval);
  t.Field("Icon", &TTutorial::Icon);
  t.Field("OldDescription", &TTutorial::OldDescription);
  t.Method("GetStatsFromScript", &TTutorial::GetStatsFromScript);
  t.Method("SetStatsToScript", &TTutorial::SetStatsToScript);
  t.Method("Update", &TTutorial::Update);
}

std::vector<TutorialRef>& TutorialList() {
  static std::vector<TutorialRef> list;
  return list;
}

namespace {
// Weak, so the note does not keep a tutorial alive; RunningTutorial gives null once it is gone.
std::weak_ptr<TTutorial> g_running;

struct TTutorialMedia {
  bool tried = false;
  ImageRef DefaultIcon, Frame;
  SoundRef Sound;
};
TTutorialMedia& Media() {
  static TTutorialMedia media;
  return media;
}

// The shared pictures and the chime, loaded by the first tutorial made.
void LoadSharedMedia() {
  TTutorialMedia& m = Media();
  if (m.tried) return;
  // Set before loading, so the attempt is made once whatever comes of it. The sound comes first
  // because the pictures need graphics and are passed over without them.
  m.tried = true;
  try {
    m.Sound = LoadSound("pak::Bin\\Audio\\SFX\\HUD\\tutorial.wav");
    if (!CurrentGraphics()) return;
    m.DefaultIcon = LoadImage("pak::Bin\\Graphics\\Tutorials\\default.png", -1);
    m.Frame = LoadAnimImage("pak::Bin\\Graphics\\HUD\\score_bg_full.png", 3, 3, 1, 1, -1);
  } catch (const std::exception& e) {
    Log(std::string("Unable to load the tutorial media: ") + e.what(), 1);
  }
}

// Makes a tutorial the running one for the length of a script call.
class TRunningScope {
 public:
  // The previous value is saved before the body overwrites it, so nested script calls restore the
  // outer tutorial. The object must already be owned by a shared_ptr, or shared_from_this throws.
  explicit TRunningScope(TTutorial& t) : _previous(g_running) {
    g_running = std::static_pointer_cast<TTutorial>(t.shared_from_this());
  }
  ~TRunningScope() { g_running = _previous; }
 private:
  std::weak_ptr<TTutorial> _previous;
};

void RemoveFromList(const TTutorial* tutorial) {
  auto& list = TutorialList();
  list.erase(std::remove_if(list.begin(), list.end(), [&](const TutorialRef& t) { return t.get() == tutorial; }),
             list.end());
}
}  // namespace

TutorialRef RunningTutorial() { return g_running.lock(); }

// Null until the first tutorial has triggered the shared load, or when that load failed.
SoundRef TutorialSound() { return Media().Sound; }

void TTutorial::Constructed() {
  TutorialList().push_back(std::static_pointer_cast<TTutorial>(shared_from_this()));
  LoadSharedMedia();
}

int TTutorial::Save(TStream& stream) {
  // Completed is the one value stored, as a single byte; the other fields come from the script.
  stream.WriteByte(Completed);
  return 0;
}

int TTutorial::Load(TStream& stream) {
  Completed = stream.ReadByte();
  // The loaded value must reach the script too, or the next GetStatsFromScript would overwrite it
  // with the script's old one.
  SetStatsToScript();
  return 0;
}

int TTutorial::Create(const std::string& location) {
  TypeName = location;
  // A broken hint is left out; it never ends the game.
  _event = StartEventScript(location, "tutorial");
  if (!_event.Thread) {
    // Drops the list's reference, so the caller must hold its own while Create runs, as
    // LoadTutorialScript does.
    RemoveFromList(this);
    return 0;
  }
  GetStatsFromScript();
  return 1;
}

int TTutorial::GetStatsFromScript() {
  if (!_event.Thread) return 0;
  TScriptThread& t = *_event.Thread;
  ReadEventScriptGlobals(t, Name, Description, Completed, Icon);
  Interval = t.GetVariableInteger("Interval");
  return 0;
}

int TTutorial::SetStatsToScript() {
  if (!_event.Thread) return 0;
  TScriptThread& t = *_event.Thread;
  WriteEventScriptGlobals(t, Name, Description, Completed, Icon);
  t.SetVariableInteger("Interval", Interval);
  return 0;
}

int TTutorial::Update() {
  if (!_event.Process) return 0;
  TRunningScope running(*this);
  _event.Process->Execute(-1);
  return 0;
}

int TTutorial::RecieveTutorialStat(const std::string& event, std::span<const TRuntimeValuePtr> args) {
  // A completed tutorial takes no more events. The result is 1 only when a handler was actually
  // invoked.
  if (!_event.Thread || !_event.Script || Completed == 1) return 0;
  for (const std::string& missing : _nonExistantEvents)
    if (EqualsNoCase(missing, event)) return 0;
  const TFunctionSymbol* handler = _event.Script->FindFunction(event);
  if (!handler || !handler->IsDeclared) {
    // Remembers the missing handler, so later events of that name skip the symbol lookup.
    _nonExistantEvents.push_back(event);
    return 0;
  }
  // An event arriving while its handler still runs is dropped, not queued. This check comes before
  // any parameter is passed, so a refused event leaves none behind on the thread.
  if (EventHandlerRunning(*_event.Thread, event)) return 0;
  // Absent values go in as null, so the script sees every parameter.
  for (const TRuntimeValuePtr& arg : args) {
    if (arg) _event.Thread->PassParameter(*arg);
    else _event.Thread->PassParameterObject(nullptr);
  }
  TRunningScope running(*this);
  if (!_event.Thread->Invoke(event, 0)) return 0;
  // The handler may have changed the globals, so the fields are refreshed before the caller looks
  // at them.
  GetStatsFromScript();
  return 1;
}

TTutorial::TBox TTutorial::Box(int windowWidth) {
  TImage* icon = Icon ? Icon.get() : Media().DefaultIcon.get();
  const int iconH = icon ? ImageHeight(icon) : 0;
  TBox box;
  // Narrow enough to stay clear of the score and objective boxes at the top's middle.
  box.Width = std::min(static_cast<int>(windowWidth / 2.5), windowWidth / 2 - 120);
  FontRef font = TConsole::Font();
  // Wrapping is repeated only when the text or the width has changed, or nothing is wrapped yet;
  // OldDescription records what the cached text was made from.
  if (font && (_wrappedText.empty() || Description != OldDescription || box.Width != _wrappedWidth)) {
    _wrappedText = WordWrap(Description, box.Width - 75, font.get());
    _wrappedWidth = box.Width;
    OldDescription = Description;
  }
  const int textH = font ? TextHeight(_wrappedText, font.get(), 1) : 0;
  // The taller of text and icon decides, plus 30: text of 40 beside an icon of 64 gives 94.
  box.Height = std::max(textH + 30, iconH + 30);
  return box;
}

int TTutorial::Render(float alpha) {
  auto g = CurrentGraphics();
  if (!g) return 0;
  TTutorialMedia& m = Media();
  // Real pixels whatever the game's virtual size; that size comes back after.
  const int oldWidth = VirtualWidth, oldHeight = VirtualHeight;
  EmulateResolution(g->Width(), g->Height(), 1);
  TImage* icon = Icon ? Icon.get() : m.DefaultIcon.get();
  const int iconW = icon ? ImageWidth(icon) : 0;
  // Must run before the text is drawn, because Box also refreshes _wrappedText.
  const TBox box = Box(g->Width());
  FontRef font = TConsole::Font();
  SetAlpha(alpha);
  g->SetColor(255, 255, 255);
  if (m.Frame) DrawBorderImage(m.Frame.get(), box.X, box.Y, box.Width, box.Height);
  if (icon) DrawImage(icon, 25, 25, 0);
  // Text is drawn stronger than the frame while fading: an alpha of 0.5 becomes 0.6.
  SetAlpha(alpha * 1.2f);
  // The icon starts at 25, so this leaves a gap of 15: an icon 64 wide ends at 89 and the text
  // starts at 104.
  if (font) DrawText("[s]" + _wrappedText + "[/s]", static_cast<float>(iconW + 40), 25, font.get(), 1);
  SetAlpha(1);
  if (oldWidth > 0 && oldHeight > 0) EmulateResolution(oldWidth, oldHeight, 1);
  return 0;
}

TutorialRef LoadTutorialScript(const std::string& location) {
  auto tutorial = NewObject<TTutorial>();
  // On failure Create has already taken the object off the list, so the local reference is the one
  // left here and null is returned.
  return tutorial->Create(location) ? tutorial : nullptr;
}

void ResetTutorials() {
  // Processes are destroyed while the list still leads to them; clearing it first could lose the
  // last reference. The shared media stay loaded.
  for (const TutorialRef& t : TutorialList())
    if (t->_event.Process) TVirtualMachine::DestroyProcess(t->_event.Process);
  TutorialList().clear();
  g_running.reset();
}
