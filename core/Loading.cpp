// Game-data loading and the account hand-over of the engine.
#include <exception>

#include "core/Engine.h"
#include "core/Log.h"
#include "core/Pak.h"
#include "core/Services.h"
#include "platform/Path.h"
#include "platform/Text.h"

// Stages counted so far. The value is shown before it is raised, so the first stage reports 0 of
// 10 and the last 9 of 10.
int32_t LoadingStep = 0;
int32_t LoadingStepCount = 0;
int32_t LoadingFinished = 0;

// Puts dir and a backslash in place of every placeholder; 18 is the placeholder's length. With dir
// "C:\P", "%PROFILE_DIR_PATH%a.ini" becomes "C:\P\a.ini". Each search starts again at the front,
// so dir must not contain the placeholder itself, or the loop would not end.
std::string TGameEngine::ProfileFile(const std::string& dir) const {
  std::string file = _configFile->Game_ProfileFile;
  for (size_t at; (at = file.find("%PROFILE_DIR_PATH%")) != std::string::npos;) file.replace(at, 18, dir + "\\");
  return file;
}

namespace {
// The names in a "pak::" folder whose extension, in lower case, is ext.
std::vector<std::string> FilesWithExtension(const std::string& folder, const std::string& ext) {
  // Only the file's extension is lowered, so ext must be passed in lower case. The callers put the
  // folder back in front of each name.
  std::vector<std::string> out;
  for (const std::string& name : TPakFile::GetFiles(folder))
    if (ToLower(ExtractExt(name)) == ext) out.push_back(name);
  return out;
}
}  // namespace

int TGameEngine::DoLoading() {
  TGameDataService& data = *Services().Data;
  TGameINIFile& cfg = Config();
  const bool client = Services().Network->IsServer() == 0;
  // Must equal the number of calls below that pass 1 as advance; a new stage needs this raised
  // too.
  LoadingStepCount = 10;
  const std::string profileFile = ProfileFile(GetProfileDir());

  UpdateLoadingScreen("Rank Stats ...", 1);
  data.LoadRankStats("pak::Bin\\Config\\Ranks.ini");

  UpdateLoadingScreen("Achievements ...", 1);
  Log("Loading achievements...", 3);
  for (const std::string& name : FilesWithExtension("pak::Bin\\Config\\Achievements\\", "mc")) {
    Log(name + " ...", 3);
    data.LoadAchievement("pak::Bin\\Config\\Achievements\\" + name);
  }

  UpdateLoadingScreen("Tutorials ...", 1);
  Log("Loading tutorials...", 3);
  for (const std::string& name : FilesWithExtension("pak::Bin\\Config\\Tutorials\\", "mc")) {
    Log(name + " ...", 3);
    data.LoadTutorial("pak::Bin\\Config\\Tutorials\\" + name);
  }

  UpdateLoadingScreen("Connecting to IRC ...", 1);
  // A server skips the connection but still counts the stage, so the ten steps hold for both.
  if (client) data.ConnectIRC(cfg.IRC_Host, cfg.IRC_Port, cfg.IRC_Channel);

  UpdateLoadingScreen("Weapons ...", 1);
  Log("Loading weapon configuration...", 3);
  for (const std::string& name : FilesWithExtension("pak::Bin\\Config\\Weapons\\", "ini")) {
    // Passes 0 so that the number of files does not move the progress count.
    UpdateLoadingScreen(StripExt(name) + " ...", 0);
    Log(name + " ...", 3);
    data.LoadWeapon("pak::Bin\\Config\\Weapons\\" + name);
  }

  UpdateLoadingScreen("Weapon Modifiers ...", 1);
  Log("Loading weapon-modifier configuration...", 3);
  for (const std::string& name : FilesWithExtension("pak::Bin\\Config\\Weapon Modifiers\\", "ini")) {
    UpdateLoadingScreen(StripExt(name) + " ...", 0);
    Log(name + " ...", 3);
    data.LoadWeaponModifier("pak::Bin\\Config\\Weapon Modifiers\\" + name, StripAll(name));
  }

  UpdateLoadingScreen("Loading items ...", 1);
  Log("Loading item configuration...", 3);
  for (const std::string& name : FilesWithExtension("pak::Bin\\Config\\Items\\", "ini")) {
    UpdateLoadingScreen(name + " ...", 0);
    Log("Loading '" + name + "'...", 3);
    data.LoadItem("pak::Bin\\Config\\Items\\" + name);
  }
  // Comes after the loop, once every item file has been handed over.
  data.GenerateSpawnWeightTable();

  UpdateLoadingScreen("Loading GeoIP database ...", 1);
  data.LoadGeoIP("pak::Bin\\config\\GeoIP\\GeoIP.dat");

  UpdateLoadingScreen("Loading profile ...", 1);
  try {
    data.LoadProfile(profileFile, client);
  } catch (const std::exception& e) {
    // Level 0 makes Log notify the user and call ExitProgram(1), so a profile that throws is
    // fatal, not skipped.
    Log(std::string("Unable to user profile, exception occured!\n\n") + e.what(), 0);
  }

  UpdateLoadingScreen("Loading entity resources ...", 1);
  data.LoadEntityResources();

  FinishLoading();
  return 0;
}

// The flag is set last, so it stays 0 if closing the screen throws.
int TGameEngine::FinishLoading() {
  Services().States->FinishLoadingScreen();
  LoadingFinished = 1;
  return 0;
}

// DoLoading holds control from first stage to last, so the update and render here are what draw
// its progress. When the state service answers 0, neither the step nor the frame moves on.
int TGameEngine::UpdateLoadingScreen(const std::string& text, int advance) {
  if (!Services().States->UpdateLoadingScreen(text, LoadingStep, LoadingStepCount)) return 0;
  if (advance == 1) ++LoadingStep;
  UpdateWorld();
  RenderWorldOuter();
  return 0;
}

int TGameEngine::SetProfileID(int id) {
  // Without an account record (no answer from the master server) the
  // hand-over stops instead of reading fields of nothing.
  if (!Services().Data->TakeOverAccount(id)) {
    Log("Unable to retrieve profile data for account " + std::to_string(id) + ", log-in failed.", 1);
    return 0;
  }
  // Reached only after a successful take-over; a failed one keeps the previous id and, logged at
  // level 1, lets the program run on.
  GameProfileID = id;
  return 1;
}
