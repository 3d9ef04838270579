/*
 * Keeps achievements in step with the scripts that define them and draws their list entries. A new
 * object joins the shared list when constructed; Create then starts its script and reads the
 * script's globals into the fields, or takes the object off the list again if the start fails.
 * Game events run script functions and the fields are read back afterwards, so during play the
 * script leads and the object follows. Restoring a saved state goes the other way, from the object
 * into the script. Create has to come before Load, because the script supplies the total that
 * progress is capped by.
 */
#include "net/Achievement.h"

#include <algorithm>
#include <exception>

#include "core/GraphicsSetup.h"
#include "core/Log.h"
#include "platform/Graphics.h"
#include "platform/Text.h"
#include "core/EventScript.h"

RF_REGISTER(TAchievement) {
  t.Field("AutoSave", &TAchievement::AutoSave);
  t.Field("TypeName", &TAchievement::TypeName);
  t.Field("Name", &TAchievement::Name);
  t.Field("Description", &TAchievement::Description);
  t.Field("AchievementType", &TAchievement::AchievementType);
  t.Field("Progress", &TAchievement::Progress);
  t.Field("TotalProgress", &TAchievement::TotalProgress);
  t.Field("Completed", &TAchievement::Completed);
  t.Field("Icon", &TAchievement::Icon);
  t.Field("XPBonus", &TAchievement::XPBonus);
  t.Field("ShowStatus", &TAchievement::ShowStatus);
  t.Method("GetStatsFromScript", &TAchievement::GetStatsFromScript);
  t.Method("SetStatsToScript", &TAchievement::SetStatsToScript);
  t.Method("Render", &TAchievement::Render);
}

// Built at the first call, so even code that runs during static initialisation can use the list.
std::vector<AchievementRef>& AchievementList() {
  static std::vector<AchievementRef> list;
  return list;
}

std::function<FontRef()>& AchievementMenuFont() {
  static std::function<FontRef()> font;
  return font;
}

namespace {
// The shared pictures of locked and unlocked entries, loaded at the first
// drawing (only a client with graphics draws achievements).
ImageRef SharedImage(bool unlocked) {
  static ImageRef locked, open;
  // Set before loading, so a failed load is logged once and not repeated at each drawing. If only
  // the second picture fails, the first stays usable; a missing one is null and Render skips it.
  static bool tried = false;
  if (!tried) {
    tried = true;
    try {
      locked = LoadImage("pak::Bin\\Graphics\\Achievements\\Locked.png", -1);
      open = LoadImage("pak::Bin\\Graphics\\Achievements\\Unlocked.png", -1);
    } catch (const std::exception& e) {
      Log(std::string("Unable to load the achievement pictures: ") + e.what(), 1);
    }
  }
  return unlocked ? open : locked;
}

// Create calls this on its own object. The pointer held by LoadAchievementScript keeps that object
// alive until Create has returned.
void RemoveFromList(const TAchievement* achievement) {
  auto& list = AchievementList();
  list.erase(std::remove_if(list.begin(), list.end(), [&](const AchievementRef& a) { return a.get() == achievement; }),
             list.end());
}
}  // namespace

void TAchievement::Constructed() {
  // shared_from_this needs an owning shared_ptr, which does not exist yet inside a constructor.
  AchievementList().push_back(std::static_pointer_cast<TAchievement>(shared_from_this()));
}

// Counts exactly 0 as locked, as GetUnlockedCount counts exactly 1 as unlocked; another value
// falls in neither count.
int TAchievement::GetLockedCount() {
  return static_cast<int>(std::count_if(AchievementList().begin(), AchievementList().end(),
                                        [](const AchievementRef& a) { return a->Completed == 0; }));
}

int TAchievement::GetUnlockedCount() {
  return static_cast<int>(std::count_if(AchievementList().begin(), AchievementList().end(),
                                        [](const AchievementRef& a) { return a->Completed == 1; }));
}

// TotalProgress is not stored: it comes from the script at each start.
int TAchievement::Save(TStream& stream) {
  stream.WriteFloat(Progress);
  stream.WriteByte(Completed);
  return 0;
}

int TAchievement::Load(TStream& stream) {
  Progress = stream.ReadFloat();
  Completed = stream.ReadByte();
  // This also caps the value just read: with a total of 100, a stored 120 becomes 100. Before
  // Create the total is still 0, and a stored 40 would become 0.
  SetStatsToScript();
  return 0;
}

int TAchievement::Create(const std::string& url) {
  TypeName = url;
  // A broken script leaves this achievement out; the game goes on without it.
  _event = StartEventScript(url, "achievement");
  if (!_event.Thread) {
    RemoveFromList(this);
    return 0;
  }
  GetStatsFromScript();
  return 1;
}

int TAchievement::GetStatsFromScript() {
  if (!_event.Thread) return 0;
  TScriptThread& t = *_event.Thread;
  ReadEventScriptGlobals(t, Name, Description, Completed, Icon);
  AchievementType = t.GetVariableInteger("Type");
  Progress = static_cast<float>(t.GetVariableFloat("Progress"));
  TotalProgress = static_cast<float>(t.GetVariableFloat("ProgressMax"));
  XPBonus = t.GetVariableInteger("XPBonus");
  ShowStatus = t.GetVariableInteger("ShowStatus");
  // A script may count past its goal: 103 of 100 is held here as 100, while the script's own
  // variable keeps 103 until SetStatsToScript writes it back.
  Progress = std::min(Progress, TotalProgress);
  return 0;
}

int TAchievement::SetStatsToScript() {
  // Comes before the thread test, so the cap holds for an object without a script too.
  Progress = std::min(Progress, TotalProgress);
  if (!_event.Thread) return 0;
  TScriptThread& t = *_event.Thread;
  WriteEventScriptGlobals(t, Name, Description, Completed, Icon);
  t.SetVariableInteger("Type", AchievementType);
  t.SetVariableFloat("Progress", Progress);
  t.SetVariableFloat("ProgressMax", TotalProgress);
  t.SetVariableInteger("XPBonus", XPBonus);
  t.SetVariableInteger("ShowStatus", ShowStatus);
  return 0;
}

int TAchievement::RecieveAchievementStat(const std::string& event, std::span<const TRuntimeValuePtr> args) {
  if (!_event.Thread) return 0;
  for (const std::string& missing : _nonExistantEvents)
    if (EqualsNoCase(missing, event)) return 0;
  // An event that arrives while its handler still runs is dropped, not queued. Its name is not put
  // on the list of unusable events, so later ones can get through.
  if (EventHandlerRunning(*_event.Thread, event)) return 0;
  for (const TRuntimeValuePtr& arg : args)
    if (arg) _event.Thread->PassParameter(*arg);
  if (_event.Thread->Invoke(event, 0)) {
    // Brings the handler's changes to progress and completion into the fields, where the counts,
    // Save and Render look.
    GetStatsFromScript();
    return 1;
  }
  _nonExistantEvents.push_back(event);
  return 0;
}

int TAchievement::Render(int x, int y, int width, int height, int selected) {
  auto g = CurrentGraphics();
  if (!g) return 0;
  const int p = 3;
  const int side = height - 6;
  const float alpha = g->GetAlpha();
  g->SetColor(50, 50, 50);
  g->DrawRect(static_cast<float>(x), static_cast<float>(y), static_cast<float>(width), static_cast<float>(height));
  g->SetColor(255, 255, 255);
  // The script's own icon shows only once the achievement is unlocked; until then the shared
  // locked picture stands in for it.
  TImage* icon = Completed == 1 ? (Icon ? Icon.get() : SharedImage(true).get()) : SharedImage(false).get();
  if (icon) icon->DrawRect(static_cast<float>(x + p), static_cast<float>(y + p), static_cast<float>(side), static_cast<float>(side), 0);

  FontRef font = AchievementMenuFont() ? AchievementMenuFont()() : nullptr;
  // Layout for an entry of 300 by 60 at (0, 0): the picture is 54 wide, texts and bar start at 60,
  // and the bar is 234 wide and ends at 294. It runs from 47 to 57 downwards, 3 above the lower
  // edge.
  const int left = x + p + side + p;
  const int barWidth = (width - 6) - side - 2 * p;
  const int barY = y + p + side - 10;
  if (font) {
    DrawText("[o]" + Name + "[/o]", static_cast<float>(left), static_cast<float>(y + p + 1), font.get(), 1);
    const std::string wrapped = WordWrap(Description, barWidth, font.get());
    const int top = y + p + TextHeight("A", font.get(), 0) + 2;
    const int textHeight = TextHeight(wrapped, font.get(), 1);
    // Centres the description between title and bar: with top 20, bar at 47 and a text 15 high, it
    // starts at 26.
    DrawText(wrapped, static_cast<float>(left), static_cast<float>(top + (barY - top - textHeight) / 2), font.get(), 1);
  }
  // A bar without a total shows empty rather than dividing by zero.
  const float fraction = TotalProgress > 0 ? std::clamp(Progress / TotalProgress, 0.0f, 1.0f) : 0.0f;
  g->SetColor(164, 164, 164);
  g->DrawRect(static_cast<float>(left), static_cast<float>(barY), barWidth * fraction, 10.0f);
  g->SetColor(0, 0, 0);
  g->SetLineWidth(2);
  DrawHollowRect(left, barY, barWidth, 10);
  g->SetLineWidth(1);
  if (font) {
    const int right = x + p + (width - 6);
    if (Completed == 1) {
      g->SetColor(0, 200, 0);
      const std::string done = "[o]Completed[/o]";
      DrawText(done, static_cast<float>(right - TextWidth(done, font.get(), 1) - 3), static_cast<float>(y + p), font.get(), 1);
    } else {
      g->SetColor(255, 216, 0);
      const std::string count = "[o]" + std::to_string(static_cast<long long>(Progress)) + " / " +
                                std::to_string(static_cast<long long>(TotalProgress)) + "[/o]";
      DrawText(count, static_cast<float>(left + barWidth / 2 - TextWidth(count, font.get(), 1) / 2),
               static_cast<float>(barY + 5 - TextHeight(count, font.get(), 1) / 2), font.get(), 1);
      const std::string xp = "[o]" + std::to_string(XPBonus) + " XP[/o]";
      DrawText(xp, static_cast<float>(right - TextWidth(xp, font.get(), 1) - 3), static_cast<float>(y + p), font.get(), 1);
    }
  }
  // Dims a locked entry by covering it after all else is drawn. The cover scales the caller's
  // alpha, so a fading menu fades it too, and the selection frame comes later to stay at full
  // strength.
  if (Completed == 0) {
    g->SetColor(50, 50, 50);
    g->SetAlpha(alpha * 0.4f);
    g->DrawRect(static_cast<float>(x), static_cast<float>(y), static_cast<float>(width), static_cast<float>(height));
    g->SetAlpha(alpha);
  }
  if (selected == 1) {
    g->SetColor(164, 164, 164);
    DrawHollowRect(x, y, width, height);
  }
  g->SetColor(255, 255, 255);
  return 0;
}

AchievementRef LoadAchievementScript(const std::string& url) {
  auto achievement = NewObject<TAchievement>();
  return achievement->Create(url) ? achievement : nullptr;
}

void ResetAchievements() {
  // The list entries hold the process handles, so the processes have to go before the list is
  // cleared.
  for (const AchievementRef& a : AchievementList())
    if (a->_event.Process) TVirtualMachine::DestroyProcess(a->_event.Process);
  AchievementList().clear();
}
