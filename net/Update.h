// The game's side of an update: download the update archive, check it,
// save it as "updater.pak" beside the game, write out the embedded updater
// program, start it and end.
//
// The loading screen drives it once the update check found a newer version:
//
//   if (UpdateDue()) { auto u = std::make_shared<TUpdater>(); u->Run(0); }
//   ... each update of the screen: u->MainLoop(); show u->CurrentStatus, u->CurrentProgress
//
// The download location carries the archive's SHA-256 as a fragment,
// "http://host/update.pak#sha256=<64 hex digits>"; the fragment never goes
// to the web server. The archive must also carry the developers' signature
// (VerifyUpdateSignature). An archive without that digest, with another
// one, or without a good signature is not saved and nothing is started.
//
// What it needs of the user interface (its modal message box, which the
// menus provide) goes through UpdaterHost(); console output is standard
// output.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "net/Http.h"
#include "platform/Object.h"

// A modal box showing a message; the menu layer supplies it.
class IUpdaterMessageBox {
 public:
  virtual ~IUpdaterMessageBox() = default;
  // 1 once the box has begun to close (its one choice was taken).
  virtual int Closing() = 0;
};

// What the updater needs of the layers above it: the menus' message box.
// The menu layer implements it once (ui/MenuUpdaterHost.h) and the program
// installs it at start-up.
class TUpdaterHost {
 public:
  virtual ~TUpdaterHost() = default;
  // Shows text in a modal message box (the menu's TMessageBoxMenuDialog with
  // an empty title and its single default choice, the menu layer made
  // active). TUpdater::Message and Error call it while the game shows its
  // window; the box is never null.
  virtual std::shared_ptr<IUpdaterMessageBox> ShowMessage(const std::string& text) = 0;
  // Ends the program once the update was handed over or failed (the exit
  // hooks run). A test seam: tests that must live on override it.
  virtual void EndProgram();
};
// The absent host: a system message box, which is closed when it returns.
// Used until the program installs the menus' host, by tests of the network
// layer alone, and as a base for test fakes.
class TNoUpdaterHost : public TUpdaterHost {
 public:
  std::shared_ptr<IUpdaterMessageBox> ShowMessage(const std::string& text) override;
};
TUpdaterHost& UpdaterHost();  // the installed host, else the absent one
// Composition root and tests; not owned; nullptr puts the absent host back.
void SetUpdaterHost(TUpdaterHost* host);
bool UpdaterHostInstalled();
void ResetUpdaterHost();  // = SetUpdaterHost(nullptr)

// A signed update archive is the archive, its Ed25519 signature (64 bytes,
// crypto_sign_detached over the archive) and the 8 bytes "RFUPSIG1"; the
// developers sign with tools/updatesign, whose public key is built into the
// game. The archive's length before the signature when it verifies with
// publicKey (32 bytes), else -1 (unsigned, damaged, another key, no key).
int64_t VerifyUpdateSignature(const uint8_t* data, int64_t size, const std::string& publicKey);
// The key this build takes updates from (32 bytes); empty when it has none.
std::string UpdatePublicKey();
// 1 when the update check reported a version newer than this game's and
// this build holds the key to verify it with (no key: 0, nothing is fetched).
int UpdateDue(const std::string& publicKey = UpdatePublicKey());

// The SHA-256 that a download location names in its "#sha256=" fragment,
// as 32 bytes; empty when it names none (or a malformed one).
std::string ExpectedUpdateDigest(const std::string& location);

class TUpdater : public TObject {
  RF_CLASS(TUpdater, TObject)
 public:
  TUpdater();

  // Stores noGUI and calls Initialize. With noGUI 1 it then runs MainLoop
  // until the program ends; with 0 it returns and the owner calls MainLoop
  // once per update of its screen. Returns 0.
  virtual int Run(int noGUI);
  // One step of the download, check, save, announcement and hand-over.
  virtual int MainLoop();
  // Shows text (console mode: prints "ERROR:" + text) and ends the program
  // once the box is closed (console mode: at once).
  virtual int Error(const std::string& text);
  virtual int Message(const std::string& text);
  virtual int UpdateStatus(const std::string& text, float progress);
  // Takes the location and version of the update check.
  virtual int Initialize();

  std::string UpdateLocation;
  int32_t UpdateVersion = 0;
  int32_t _step = 0;  // 0 downloading, 1 saving, 2 announcing
  DownloaderRef _downloader;
  int32_t _noGUI = 0;
  std::shared_ptr<IUpdaterMessageBox> _msgBox;
  int32_t _endOnClose = 0;
  int32_t _updateOnClose = 0;
  std::string CurrentStatus = "Beginning Update ...";
  float CurrentProgress = 1;
  std::string ExePath;
  std::string failedFiles;

  // The game's folder, where "updater.pak" and the updater program go;
  // empty: the working folder (the program's own).
  std::string InstallFolder;
  // 1 once the program was asked to end; later passes do nothing.
  int32_t Finished = 0;
  // The key the archive's signature must verify with (UpdatePublicKey).
  std::string PublicKey = UpdatePublicKey();

 protected:
  // Writes the updater program, starts it detached and ends the program.
  virtual void HandOver();

 private:
  std::string Folder() const;
  void End();
};

// File names of the update contract, in the game's folder.
extern const char* const UPDATE_ARCHIVE_FILE;   // "updater.pak"
extern const char* const UPDATER_PROGRAM_FILE;  // "updater"
