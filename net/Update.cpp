/*
 * Runs an update as a small state machine: MainLoop is called again and again, and _step says
 * whether it is downloading, checking and saving, or announcing. Run fills in the location and
 * version first, then either loops itself in console mode or leaves the calls to its owner.
 * Message and Error don't block: they leave a box in _msgBox, and a later pass acts on
 * _updateOnClose or _endOnClose once that box is closing. The free functions decide whether an
 * update is due and check the archive's digest and signature, both of which must pass before
 * anything is written to the game's folder.
 */
#include "net/Update.h"

#include <sodium.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "core/Engine.h"
#include "core/Log.h"
#include "core/Pak.h"
#include "core/Services.h"
#include "core/Startup.h"
#include "core/Utils.h"
#include "core/Version.h"
#include "platform/Clock.h"
#include "platform/Path.h"
#include "platform/Process.h"
#include "platform/Stream.h"
#include "platform/System.h"
#include "platform/Text.h"

// Pairs names with members by hand. Finished, PublicKey, InstallFolder, _downloader and _msgBox
// are not entered, so they cannot be reached through these names.
RF_REGISTER(TUpdater) {
  t.Field("UpdateLocation", &TUpdater::UpdateLocation);
  t.Field("UpdateVersion", &TUpdater::UpdateVersion);
  t.Field("_step", &TUpdater::_step);
  t.Field("_noGUI", &TUpdater::_noGUI);
  t.Field("_endOnClose", &TUpdater::_endOnClose);
  t.Field("_updateOnClose", &TUpdater::_updateOnClose);
  t.Field("CurrentStatus", &TUpdater::CurrentStatus);
  t.Field("CurrentProgress", &TUpdater::CurrentProgress);
  t.Field("ExePath", &TUpdater::ExePath);
  t.Field("failedFiles", &TUpdater::failedFiles);
  t.Method("Run", &TUpdater::Run);
  t.Method("MainLoop", &TUpdater::MainLoop);
  t.Method("Error", &TUpdater::Error);
  t.Method("Message", &TUpdater::Message);
  t.Method("UpdateStatus", &TUpdater::UpdateStatus);
  t.Method("Initialize", &TUpdater::Initialize);
}

const char* const UPDATE_ARCHIVE_FILE = "updater.pak";
const char* const UPDATER_PROGRAM_FILE = "updater";

namespace {

constexpr int START_ATTEMPTS = 10;
const char* const EMBEDDED_UPDATER = "incbin::Updater\\Updater.exe";
// Executable by everyone, writable by the owner only: a program that
// anyone may rewrite must not be started.
constexpr int UPDATER_MODE = 0755;

TUpdaterHost* installedHost = nullptr;

// A box that is already closed: the system message box returned.
class TClosedBox final : public IUpdaterMessageBox {
 public:
  int Closing() override { return 1; }
};

// Flushes after each line, so the text is out even when output is buffered and the program ends
// right after it.
void PrintLine(const std::string& text) {
  std::printf("%s\n", text.c_str());
  std::fflush(stdout);
}

// One pass of the window's events while a box waits.
void Pump() {
  Services().Content->PollSystem();
  Delay(1);
}

// Value 0 to 15 of a hex digit in either case, or -1, which callers must test before combining two
// digits.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

void TUpdaterHost::EndProgram() { ExitProgram(0); }

// Returns a box that already reports closing, so the next MainLoop pass acts on its flags without
// waiting.
std::shared_ptr<IUpdaterMessageBox> TNoUpdaterHost::ShowMessage(const std::string& text) {
  Notify(text);
  return std::make_shared<TClosedBox>();
}

// The installed pointer is looked up on every call, so a host can be swapped at run time; it must
// stay alive while installed.
TUpdaterHost& UpdaterHost() {
  static TNoUpdaterHost absent;
  return installedHost ? *installedHost : absent;
}
void SetUpdaterHost(TUpdaterHost* host) { installedHost = host; }
bool UpdaterHostInstalled() { return installedHost != nullptr; }
void ResetUpdaterHost() { SetUpdaterHost(nullptr); }

int UpdateDue(const std::string& publicKey) {
  if (LatestVersion <= VERSION) return 0;
  // An update this build cannot verify would be downloaded only to be refused.
  if (publicKey.size() != crypto_sign_PUBLICKEYBYTES) {
    // Static, so repeated checks log this once per run of the program.
    static bool told = false;
    if (!told) Log("Version " + std::to_string(LatestVersion) + " is out, but this build holds no update key: "
                   "update the game by hand.", 2);
    told = true;
    return 0;
  }
  return 1;
}

// The fragment may hold several parts joined by "&"; the first one starting with "sha256=" in any
// case decides, and if it is malformed no later part is tried. A non-empty result is therefore
// exactly 32 bytes.
std::string ExpectedUpdateDigest(const std::string& location) {
  size_t hash = location.find('#');
  if (hash == std::string::npos) return "";
  for (const std::string& part : SplitString(location.substr(hash + 1), "&")) {
    if (ToLower(part.substr(0, 7)) != "sha256=") continue;
    std::string hex = part.substr(7);
    if (hex.size() != crypto_hash_sha256_BYTES * 2) return "";
    std::string digest;
    for (size_t i = 0; i < hex.size(); i += 2) {
      // Two digits make one byte: "a7" gives 10 * 16 + 7 = 167.
      int hi = HexDigit(hex[i]), lo = HexDigit(hex[i + 1]);
      if (hi < 0 || lo < 0) return "";
      digest += char(hi * 16 + lo);
    }
    return digest;
  }
  return "";
}

#include "UpdateKey.h"  // the build's, made by cmake/UpdateKey.cmake

// A key of the wrong length or with a non-hex character counts as no key, which makes UpdateDue
// return 0.
std::string UpdatePublicKey() {
  const std::string hex = ROTFALL_UPDATE_PUBLIC_KEY;
  if (hex.size() != crypto_sign_PUBLICKEYBYTES * 2) return "";
  std::string key;
  for (size_t i = 0; i < hex.size(); i += 2) {
    int hi = HexDigit(hex[i]), lo = HexDigit(hex[i + 1]);
    if (hi < 0 || lo < 0) return "";
    key += char(hi * 16 + lo);
  }
  return key;
}

// Reads the file from its end. With size 1072 the body is bytes 0 to 999, the signature 1000 to
// 1063 and the marker 1064 to 1071, and 1000 is returned. Anything under 72 bytes is refused
// first, so the offsets below cannot go negative.
int64_t VerifyUpdateSignature(const uint8_t* data, int64_t size, const std::string& publicKey) {
  static const char MAGIC[] = "RFUPSIG1";
  // Given apart from the array, whose size is 9 with its terminating zero.
  constexpr int64_t MAGIC_SIZE = 8;
  if (publicKey.size() != crypto_sign_PUBLICKEYBYTES || !data || size < crypto_sign_BYTES + MAGIC_SIZE) return -1;
  if (std::memcmp(data + size - MAGIC_SIZE, MAGIC, MAGIC_SIZE) != 0) return -1;
  // sodium_init returns 1 when the library is already initialised, so only a negative result is a
  // failure.
  if (sodium_init() < 0) return -1;
  const int64_t body = size - crypto_sign_BYTES - MAGIC_SIZE;
  if (crypto_sign_verify_detached(data + body, data, static_cast<unsigned long long>(body),
                                  reinterpret_cast<const unsigned char*>(publicKey.data())) != 0)
    return -1;
  return body;
}

TUpdater::TUpdater() = default;

int TUpdater::Run(int noGUI) {
  _noGUI = noGUI;
  Initialize();
  if (noGUI == 1)
    while (!Finished) MainLoop();
  return 0;
}

int TUpdater::Initialize() {
  // Copied once, so the download and the announcement keep to the same update if the globals
  // change later.
  UpdateLocation = LatestVersionLocation;
  UpdateVersion = LatestVersion;
  return 0;
}

int TUpdater::UpdateStatus(const std::string& text, float progress) {
  CurrentStatus = text;
  CurrentProgress = progress;
  return 0;
}

int TUpdater::Message(const std::string& text) {
  if (_noGUI == 1) {
    PrintLine(text);
    return 0;
  }
  _msgBox = UpdaterHost().ShowMessage(text);
  return 0;
}

// In window mode this returns with the program still running, so callers must return at once;
// _downloader is gone by then, along with any reference into its data.
int TUpdater::Error(const std::string& text) {
  // Nothing of a failed update is kept or handed over.
  _downloader.reset();
  _updateOnClose = 0;
  if (_noGUI == 1) {
    PrintLine("ERROR:" + text);
    End();
    return 0;
  }
  _endOnClose = 1;
  _msgBox = UpdaterHost().ShowMessage(text);
  return 0;
}

// The working folder is looked up at each call, so it must not change between saving the archive
// and starting the updater.
std::string TUpdater::Folder() const { return InstallFolder.empty() ? CurrentDir() : InstallFolder; }

void TUpdater::End() {
  // Set before EndProgram, because a host may override that to return; MainLoop then does nothing
  // more.
  Finished = 1;
  UpdaterHost().EndProgram();
}

void TUpdater::HandOver() {
  // No file of the installation may stay open while the updater replaces it.
  std::vector<PakRef> paks = PakFileList();
  for (const PakRef& pak : paks) pak->Dispose();
  std::string path = Folder() + "/" + UPDATER_PROGRAM_FILE;
  ProcessRef updater;
  try {
    BankRef program = LoadBank(EMBEDDED_UPDATER);
    SaveBank(*program, path);
    if (!SetFileMode(path, UPDATER_MODE)) throw std::runtime_error("mode");
    updater = TProcess::Create({path}, false);
  } catch (const std::exception&) {
    updater.reset();
  }
  // Reached with null both when a step above threw and when Create gave no process.
  if (!updater) {
    _updateOnClose = 0;
    Error("Unable to start the updater. Please try again later.");
    return;
  }
  updater->Detach();
  End();
}

int TUpdater::MainLoop() {
  if (Finished) return 0;
  // While a box is open the whole machine stands still, the download included.
  if (_msgBox && !_msgBox->Closing()) return 0;
  if (_msgBox || _noGUI == 1) {
    if (_endOnClose == 1) {
      End();
      return 0;
    }
    // In console mode no box waits for the player: the announcement hands over at once.
    if (_updateOnClose == 1) {
      _msgBox.reset();
      HandOver();
      return 0;
    }
  }

  if (_step == 0) {
    if (!_downloader) {
      // All ten attempts happen within one pass; an exception counts as a failed attempt like a
      // refused start.
      for (int attempt = 1; attempt <= START_ATTEMPTS && !_downloader; ++attempt) {
        UpdateStatus("Starting (attempt " + std::to_string(attempt) + ")", CurrentProgress);
        try {
          auto d = std::make_shared<TDownloader>();
          if (d->StartDownload(UpdateLocation)) {
            _downloader = d;
            UpdateStatus("Download Started", CurrentProgress);
          }
        } catch (const std::exception&) {
        }
      }
      if (!_downloader) {
        Error("Unable to start download, our server may be overloaded or your internet may be down.");
        return 0;
      }
    }
    if (_downloader->Completed) {
      // No return here: a finished download goes on to the checks in the same pass.
      _step = 1;
    } else {
      try {
        if (_downloader->Update() == 1) {
          Error("Lost connection to server. Please try again later.");
          return 0;
        }
      } catch (const std::exception&) {
        Error("Internal error whilst downloading. Please try again later");
        return 0;
      }
      UpdateStatus("Downloaded " + FormatBytes(_downloader->DataOffset) + " of " + FormatBytes(_downloader->DataLength) +
                       " (" + FormatBytes(_downloader->Speed) + "/s)...",
                   _downloader->Progress);
      if (_downloader->Completed) _step = 1;
    }
  }

  if (_step == 1) {
    // Only an archive that is exactly the one the update information names
    // is saved; the updater installs whatever "updater.pak" holds.
    std::string expected = ExpectedUpdateDigest(UpdateLocation);
    if (expected.empty()) {
      Error("The update cannot be verified: its download location carries no checksum. Please try again later.");
      return 0;
    }
    if (sodium_init() < 0) {
      Error("Internal error whilst downloading. Please try again later");
      return 0;
    }
    std::string actual(crypto_hash_sha256_BYTES, '\0');
    const TBank& data = *_downloader->Data;
    // Hashes the whole download, signature and marker included, so the digest in the location must
    // be that of the signed file.
    crypto_hash_sha256(reinterpret_cast<unsigned char*>(actual.data()), data.Buf(), uint64_t(_downloader->DataLength));
    // Both strings are 32 bytes here, since an empty digest was turned away above.
    if (sodium_memcmp(actual.data(), expected.data(), expected.size()) != 0) {
      Error("The downloaded update is damaged (checksum mismatch). Please try again later.");
      return 0;
    }
    // Only the developers can make an archive the game installs.
    const int64_t body = VerifyUpdateSignature(data.Buf(), _downloader->DataLength, PublicKey);
    if (body < 0) {
      Error(PublicKey.empty() ? "This build of the game cannot verify updates. Please update it by hand."
                              : "The downloaded update is not signed by the game's developers. Please try again "
                                "later.");
      return 0;
    }
    try {
      // Leaves out the trailing 72 bytes, so the updater finds the plain archive.
      TBank archive(data.Buf(), static_cast<size_t>(body));
      SaveBank(archive, Folder() + "/" + UPDATE_ARCHIVE_FILE);
    } catch (const std::exception&) {
      Error("Unable to save the update. Please check that the game folder can be written to.");
      return 0;
    }
    _downloader.reset();
    _step = 2;
  }

  // _updateOnClose doubles as the mark that the announcement was made, so it is shown once; the
  // hand-over follows on a later pass.
  if (_step == 2 && _updateOnClose == 0) {
    _updateOnClose = 1;
    Message("Update for version " + std::to_string(UpdateVersion) +
            " has been downloaded.\n\nGame will now restart to finish installation.\n\nPlease be patient, this may take a "
            "minute or so during which time nothing will happen!");
  }

  // The short delay keeps the console loop in Run from spinning at full speed.
  Pump();
  return 0;
}
