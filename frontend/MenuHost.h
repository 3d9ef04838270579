// What the out-of-game states and screens need of the master-server client,
// the updater, the profile and the host screen's server
// process. Each hook is installed by its subsystem; an empty one means it is
// not there (no log-in answer, no update, nothing to save).
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/Object.h"

// The updater as the loading screen drives it.
class TUpdaterView {
 public:
  virtual ~TUpdaterView() = default;
  virtual void Run(int noDialogue) = 0;
  virtual void MainLoop() = 0;
  virtual std::string CurrentStatus() = 0;
  virtual float CurrentProgress() = 0;
};

struct TMenuHost {
  // TGameInfo.LoginProfile: the reply's code, -1 without an answer.
  std::function<int(const std::string& user, const std::string& password, int& profileId)> LoginProfile;
  // The remembered log-in's text back from its stored form.
  std::function<std::string(const std::string& stored)> DecodeSavedLogin;
  // The newest version the master server reported at start-up.
  std::function<int()> NewestVersion;
  std::function<std::unique_ptr<TUpdaterView>()> CreateUpdater;
  std::function<void()> UploadStats;
  // The local profile's AutoSave, when one is loaded.
  std::function<void()> AutoSaveProfile;
  // The local server process of the host screen: ends it when running.
  std::function<void()> CloseServerProcess;
};

TMenuHost& MenuHost();
void ResetMenuHost();
