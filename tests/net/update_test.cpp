/*
 * Runs the game's updater against a scripted local HTTP server and checks what it leaves in a
 * temporary folder, what it tells the user and when it ends the program. Most tests follow one
 * path: LatestVersion and LatestVersionLocation name an update, Run starts it, MainLoop is called
 * until a box shows, and the test then plays the user who closes that box. The boxes and the end
 * of the program go to a recording host, so the test process survives them. Those two version
 * variables, the updater host and the embedded updater program are process-wide, so the fixture
 * puts them back after each test.
 */
#include <gtest/gtest.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "core/Engine.h"
#include "core/Pak.h"
#include "net/ScriptedServer.h"
#include "net/Update.h"
#include "platform/Stream.h"

namespace fs = std::filesystem;

namespace {

// Gives the lower-case hex form that a location's sha256 fragment carries: 32 digest bytes become
// 64 characters.
std::string Sha256Hex(const std::string& data) {
  unsigned char d[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(d, reinterpret_cast<const unsigned char*>(data.data()), data.size());
  // One byte beyond the 64 digits, because sodium_bin2hex also writes a terminating zero and takes
  // the full buffer size.
  char hex[crypto_hash_sha256_BYTES * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, d, sizeof d);
  return hex;
}

// A file that is missing or cannot be opened gives an empty string, the same as an empty file, so
// tests that care about absence ask fs::exists instead.
std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The developers' tool, as a release is made with it.
int UpdateSign(const std::string& args) {
  // Returns 0 only when the tool ran and succeeded. The arguments go through the shell unquoted,
  // so paths in them must hold no blanks or shell characters. The tool's output is dropped, which
  // leaves the return value as the only sign of failure.
  return std::system((std::string(ROTFALL_BINARY_DIR) + "/bin/updatesign " + args + " >/dev/null 2>&1").c_str());
}

// A key pair made by the tool in folder; the public key as the game holds it.
std::string MakeKeys(const fs::path& folder) {
  fs::create_directories(folder);
  // Every failure here ends in an empty string; callers notice it by checking the key's size or
  // that it is not empty.
  if (UpdateSign("keygen " + (folder / "update.key").string() + " " + (folder / "update.pub").string()) != 0) return "";
  // The public key file starts with 64 hex digits, which is 32 bytes; whatever follows them, such
  // as a line end, is cut off because sodium_hex2bin is given no characters to ignore and would
  // fail on it.
  std::string hex = ReadFile(folder / "update.pub").substr(0, 64);
  std::string key(32, '\0');
  size_t len = 0;
  // The length has to be checked as well as the result: 62 valid digits would decode without an
  // error but fill just 31 bytes.
  if (sodium_hex2bin(reinterpret_cast<unsigned char*>(key.data()), key.size(), hex.data(), hex.size(), nullptr, &len,
                     nullptr) != 0 || len != 32)
    return "";
  return key;
}

// archive signed by the tool with the key in folder.
std::string SignedBy(const fs::path& folder, const std::string& archive) {
  // The tool signs in place, so the same path is written, signed and read back. The file is
  // removed afterwards so that the next call starts afresh.
  fs::path file = folder / "signing.pak";
  // The stream is a temporary that closes at the end of this statement, so the bytes are on disk
  // before the tool opens the file.
  std::ofstream(file, std::ios::binary) << archive;
  if (UpdateSign("sign " + (folder / "update.key").string() + " " + file.string()) != 0) return "";
  std::string out = ReadFile(file);
  fs::remove(file);
  return out;
}

class TTestBox final : public IUpdaterMessageBox {
 public:
  // The updater asks this on its passes; 0 means the box is still open. A test sets closing to 1
  // to act as the user closing it.
  int Closing() override { return closing; }
  int closing = 0;
};

// Records statuses as the loading screen would show them.
class TRecordingUpdater final : public TUpdater {
 public:
  // The text is recorded first and then passed on to the base class, so CurrentStatus and
  // CurrentProgress behave as in the game.
  int UpdateStatus(const std::string& text, float progress) override {
    statuses.push_back(text);
    return TUpdater::UpdateStatus(text, progress);
  }
  std::vector<std::string> statuses;
};

// Records boxes and the end of the program instead of ending the test.
class TRecordingUpdaterHost final : public TNoUpdaterHost {
 public:
  // The updater and the test share the box returned here, which is how a change to closing in the
  // test reaches the updater. A later message replaces box, so it refers to the newest one.
  std::shared_ptr<IUpdaterMessageBox> ShowMessage(const std::string& text) override {
    shown.push_back(text);
    box = std::make_shared<TTestBox>();
    return box;
  }
  // Counted and not just flagged, so that a test can tell a second request to end from the first.
  void EndProgram() override { ++ended; }
  std::vector<std::string> shown;
  std::shared_ptr<TTestBox> box;
  int ended = 0;
};

// A temporary game folder, a fake updater program in place of the embedded
// one (a script that notes where and how it was started), and a host that
// records boxes and the end of the program instead of ending the test.
class UpdateHandOver : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test's name keep test programs that run at the same time out of each
    // other's folders.
    dir = fs::temp_directory_path() / ("rf_update_" + std::to_string(::getpid()) + "_" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
    // Kept so that TearDown can register the real program again; when there was none, TearDown
    // leaves the registration alone.
    savedUpdater = IncbinData("Updater\\Updater.exe");
    // The script writes its argument count and its own path to ran.txt beside itself, for example
    // "0 /tmp/x/updater" when it is started without arguments.
    std::string script = "#!/bin/sh\necho \"$# $0\" > \"$(dirname \"$0\")/ran.txt\"\n";
    RegisterIncbin("Updater\\Updater.exe", std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(script.data()), script.size()));
    fakeUpdater = script;
    // The host is a member of the fixture, so TearDown has to reset this pointer before the
    // fixture is destroyed.
    SetUpdaterHost(&host);
    key = MakeKeys(dir / "keys");
    // A fatal failure in SetUp makes the framework skip the test body, so no test runs with a
    // missing key.
    ASSERT_EQ(key.size(), 32u);
  }
  void TearDown() override {
    if (savedUpdater) RegisterIncbin("Updater\\Updater.exe", savedUpdater->Bytes());
    ResetUpdaterHost();
    LatestVersion = 0;
    LatestVersionLocation.clear();
    fs::remove_all(dir);
  }
  // Runs passes until a box shows or the program was asked to end.
  void RunUntilBox(TUpdater& u) {
    // The limit keeps a stuck download from hanging the test program. Running out of time is not
    // reported here; callers find it by checking how many boxes were shown.
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Compared with the count at entry, so a box from an earlier run does not end the loop at
    // once.
    size_t before = shown.size();
    while (shown.size() == before && !ended && !u.Finished && std::chrono::steady_clock::now() < until) u.MainLoop();
  }
  // The updater program runs as a separate process, so its file appears some time after the
  // hand-over.
  bool WaitForFile(const fs::path& p) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The size is checked too, because the shell creates the file empty before echo writes its
    // line into it.
    while (!fs::exists(p) || fs::file_size(p) == 0) {
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }

  fs::path dir;
  std::shared_ptr<const TBank> savedUpdater;
  std::string fakeUpdater;
  TRecordingUpdaterHost host;
  // These references are shorthand for the host's members and bind to them while the fixture is
  // constructed, so host must stay declared above them.
  std::vector<std::string>& shown = host.shown;
  std::shared_ptr<TTestBox>& box = host.box;
  int& ended = host.ended;
  std::string key;  // the developers' public key, as the game is built with it
};

// The text contains the version number, so tests that compare with it must announce version 331.
const char* const ANNOUNCEMENT =
    "Update for version 331 has been downloaded.\n\nGame will now restart to finish installation.\n\nPlease be patient, "
    "this may take a minute or so during which time nothing will happen!";

}  // namespace

TEST(UpdateCheck, OnlyANewerVersionIsDue) {
  ASSERT_EQ(UpdatePublicKey().size(), 32u) << "the build makes its own key when none is given";
  // The change lies between 330 and 331: an equal version is not due, and neither is 0, the value
  // the tests reset to.
  for (auto [version, due] : {std::pair{0, 0}, {329, 0}, {330, 0}, {331, 1}}) {
    LatestVersion = version;
    EXPECT_EQ(UpdateDue(), due) << version;
    // A build without a key fetches nothing it could not install.
    EXPECT_EQ(UpdateDue(""), 0) << version;
  }
  // This test has no fixture to clean up after it, so it resets the global itself.
  LatestVersion = 0;
}

// The result is the raw digest of 32 bytes, not its hex text. The name is matched without regard
// to case and may follow other parameters after an ampersand. A missing digest, one of 62 digits
// or one with non-hex letters gives an empty string.
TEST(UpdateCheck, DigestComesFromTheLocationsFragment) {
  std::string hex = Sha256Hex("x");
  EXPECT_EQ(ExpectedUpdateDigest("http://h/u.pak#sha256=" + hex).size(), 32u);
  EXPECT_EQ(ExpectedUpdateDigest("http://h/u.pak#v=2&SHA256=" + hex).size(), 32u);
  EXPECT_EQ(ExpectedUpdateDigest("http://h/u.pak"), "");
  EXPECT_EQ(ExpectedUpdateDigest("http://h/u.pak#sha256=" + hex.substr(2)), "");
  EXPECT_EQ(ExpectedUpdateDigest("http://h/u.pak#sha256=" + std::string(64, 'g')), "");
}

TEST_F(UpdateHandOver, DownloadsSavesAnnouncesAndHandsOverOnClose) {
  std::string archive(300000, '\0');
  // Since 7 and 256 share no factor, each run of 256 bytes holds every byte value once, zeros and
  // line ends included, so a text-mode write or a stop at a zero byte would show.
  for (size_t i = 0; i < archive.size(); ++i) archive[i] = char(i * 7);
  const std::string download = SignedBy(dir / "keys", archive);
  // Signing adds 72 bytes, so 300000 become 300072. The check also catches the empty string
  // SignedBy gives on failure.
  ASSERT_EQ(download.size(), archive.size() + 72);
  TScriptedServer server([&](const std::string&) { return TScriptedServer::Ok(download); });
  LatestVersion = 331;
  // The digest covers the file as downloaded, signature included, and not the bare archive that is
  // saved later.
  LatestVersionLocation = server.Url("/update.pak") + "#sha256=" + Sha256Hex(download);
  // Left by an interrupted hand-over: replaced.
  std::ofstream(dir / "updater") << "old updater";
  // An archive is opened so that the empty list after the hand-over proves that the updater closed
  // it; the reference held here would not empty the list by itself.
  PakRef open = TPakFile::New();
  ASSERT_FALSE(PakFileList().empty());

  TRecordingUpdater u;
  u.InstallFolder = dir.string();
  u.PublicKey = key;
  EXPECT_EQ(u.CurrentStatus, "Beginning Update ...");
  u.Run(0);
  EXPECT_EQ(u.UpdateVersion, 331);
  RunUntilBox(u);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0], ANNOUNCEMENT);
  EXPECT_EQ(u.statuses.front(), "Starting (attempt 1)");
  EXPECT_EQ(u.statuses[1], "Download Started");
  // Only the first 11 characters are compared because the rest of the line depends on the
  // progress.
  EXPECT_EQ(u.statuses.back().substr(0, 11), "Downloaded ");
  EXPECT_EQ(u.CurrentProgress, 1.0f);
  // Saved (without its signature) before the box shows; nothing is started
  // while it is open.
  EXPECT_EQ(ReadFile(dir / "updater.pak"), archive);
  // Further passes with the box still open must change nothing.
  for (int i = 0; i < 5; ++i) u.MainLoop();
  EXPECT_EQ(ReadFile(dir / "updater"), "old updater");
  EXPECT_EQ(ended, 0);

  // One pass after the close does the whole hand-over: archives closed, program written, made
  // executable and started, and the end requested.
  box->closing = 1;
  u.MainLoop();
  EXPECT_EQ(ended, 1);
  EXPECT_TRUE(PakFileList().empty());
  EXPECT_EQ(ReadFile(dir / "updater"), fakeUpdater);
  struct stat st {};
  ASSERT_EQ(::stat((dir / "updater").c_str(), &st), 0);
  // The mask drops the file type bits that stat puts in the same field.
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  // Started without arguments, by its full path.
  ASSERT_TRUE(WaitForFile(dir / "ran.txt"));
  EXPECT_EQ(ReadFile(dir / "ran.txt"), "0 " + (dir / "updater").string() + "\n");
  // A pass after the end was requested must not request it again or start a second hand-over.
  u.MainLoop();
  EXPECT_EQ(ended, 1);
}

TEST_F(UpdateHandOver, RefusedLocationMakesTenAttemptsThenEndsOnClose) {
  int port;
  {
    // The server exists only to obtain a port. Once its block ends nothing listens there, so
    // connections are refused.
    TScriptedServer gone([](const std::string&) { return TScriptedReply{}; });
    port = gone.Port();
  }
  LatestVersion = 331;
  LatestVersionLocation = "http://127.0.0.1:" + std::to_string(port) + "/u.pak#sha256=" + Sha256Hex("");
  TRecordingUpdater u;
  u.InstallFolder = dir.string();
  u.Run(0);
  RunUntilBox(u);
  // Ten entries in total means that no "Download Started" slipped in between the attempts.
  ASSERT_EQ(u.statuses.size(), 10u);
  for (int n = 1; n <= 10; ++n) EXPECT_EQ(u.statuses[size_t(n - 1)], "Starting (attempt " + std::to_string(n) + ")");
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0], "Unable to start download, our server may be overloaded or your internet may be down.");
  u.MainLoop();
  EXPECT_EQ(ended, 0);
  box->closing = 1;
  u.MainLoop();
  EXPECT_EQ(ended, 1);
  EXPECT_FALSE(fs::exists(dir / "updater"));
}

// An archive that is not the one the update information names, or that the
// developers did not sign, is neither saved nor handed to the updater.
TEST_F(UpdateHandOver, UnverifiedArchivesAreRejected) {
  const std::string archive = "PAK archive bytes";
  const std::string good = SignedBy(dir / "keys", archive);
  ASSERT_FALSE(MakeKeys(dir / "other").empty());
  const std::string foreign = SignedBy(dir / "other", archive);
  // One bit is flipped after signing. The case's digest is taken from the changed bytes, so the
  // checksum matches and only the signature check can refuse the file.
  std::string damaged = good;
  damaged[3] ^= 1;
  const std::string unsigned_ = "The downloaded update is not signed by the game's developers. Please try again later.";
  // Each case spoils one condition and keeps the others valid, so the expected message shows which
  // check refused the archive.
  struct Case {
    std::string what, body, fragment, key, message;
  } cases[] = {
      {"no digest", good, "", key,
       "The update cannot be verified: its download location carries no checksum. Please try again later."},
      {"another digest", good, "#sha256=" + Sha256Hex("another archive"), key,
       "The downloaded update is damaged (checksum mismatch). Please try again later."},
      {"unsigned", archive, "#sha256=" + Sha256Hex(archive), key, unsigned_},
      {"signed with another key", foreign, "#sha256=" + Sha256Hex(foreign), key, unsigned_},
      {"changed after signing", damaged, "#sha256=" + Sha256Hex(damaged), key, unsigned_},
      {"a build without a key", good, "#sha256=" + Sha256Hex(good), "",
       "This build of the game cannot verify updates. Please update it by hand."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The host lives as long as the fixture, so the records of the previous case are cleared here.
    shown.clear();
    ended = 0;
    std::string body = c.body;
    TScriptedServer server([body](const std::string&) { return TScriptedServer::Ok(body); });
    LatestVersion = 331;
    LatestVersionLocation = server.Url("/update.pak") + c.fragment;
    TUpdater u;
    u.InstallFolder = dir.string();
    u.PublicKey = c.key;
    u.Run(0);
    RunUntilBox(u);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0], c.message);
    box->closing = 1;
    // Closing an error box ends the program too, but nothing is handed over.
    u.MainLoop();
    EXPECT_EQ(ended, 1);
    EXPECT_FALSE(fs::exists(dir / "updater.pak"));
    EXPECT_FALSE(fs::exists(dir / "updater"));
  }
}

TEST_F(UpdateHandOver, LostConnectionDuringTheBodyIsAnError) {
  // The header promises 5000 bytes and only 100 follow, so the download starts properly and then
  // breaks off.
  TScriptedServer server([](const std::string&) {
    return TScriptedReply{"HTTP/1.1 200 OK\r\nContent-Length: 5000\r\n\r\n" + std::string(100, 'p')};
  });
  LatestVersion = 331;
  LatestVersionLocation = server.Url("/update.pak") + "#sha256=" + Sha256Hex("");
  TUpdater u;
  u.InstallFolder = dir.string();
  u.Run(0);
  RunUntilBox(u);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0], "Lost connection to server. Please try again later.");
  EXPECT_FALSE(fs::exists(dir / "updater.pak"));
}

TEST_F(UpdateHandOver, ConsoleModePrintsAndHandsOverWithoutABox) {
  std::string archive = "console archive";
  const std::string download = SignedBy(dir / "keys", archive);
  TScriptedServer server([&](const std::string&) { return TScriptedServer::Ok(download); });
  LatestVersion = 331;
  LatestVersionLocation = server.Url("/update.pak") + "#sha256=" + Sha256Hex(download);
  TUpdater u;
  u.InstallFolder = dir.string();
  u.PublicKey = key;
  // Capture starts right before Run, so the text compared below is exactly what console mode
  // printed.
  testing::internal::CaptureStdout();
  u.Run(1);  // returns once the program was asked to end
  const std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_TRUE(shown.empty());
  EXPECT_EQ(printed, std::string(ANNOUNCEMENT) + "\n");
  EXPECT_EQ(ended, 1);
  EXPECT_EQ(ReadFile(dir / "updater.pak"), archive);
  EXPECT_TRUE(WaitForFile(dir / "ran.txt"));
}

TEST_F(UpdateHandOver, ConsoleModeErrorsArePrintedAndEndAtOnce) {
  // The location has no checksum either, yet the failed start is what gets reported, after ten
  // requests.
  TScriptedServer server([](const std::string&) { return TScriptedReply{"HTTP/1.1 404 Not Found\r\n\r\n"}; });
  LatestVersion = 331;
  LatestVersionLocation = server.Url("/none.pak");
  TUpdater u;
  u.InstallFolder = dir.string();
  testing::internal::CaptureStdout();
  u.Run(1);
  const std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_EQ(printed, "ERROR:Unable to start download, our server may be overloaded or your internet may be down.\n");
  EXPECT_EQ(ended, 1);
  EXPECT_EQ(server.Requests().size(), 10u);
}
