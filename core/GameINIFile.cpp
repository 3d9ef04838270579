/*
 * Binds the game's settings to their ini keys and command-line switches, loads them from a
 * per-profile ini file, and keeps the saved log-in password encrypted. LoadFromProfile is the full
 * entry path: it records the profile directory, copies the default file into place when the
 * profile has none, then calls Load, which notes the password text as the file held it.
 * ValueForSave relies on both of those to decide whether a password passes unchanged, gets sealed
 * or is dropped. Sealing and opening use a random key in the profile's login.key, so a sealed
 * password can be read back only with that same key file.
 */
#include "core/GameINIFile.h"

#include <errno.h>
#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/AppArgs.h"
#include "core/Encoding.h"
#include "core/Log.h"
#include "platform/Path.h"

namespace {
// Marks text made by ProtectPassword. Its letters and colon can't pass IsCharCodes, so the two
// stored forms never overlap. With a different prefix, UnprotectPassword would answer existing
// sealed values with an empty string.
constexpr std::string_view SEALED_PREFIX = "sb1:";
}

// Each entry ties a member to a "Section:Key" name, nearly all with a switch as well. These are
// plain strings, so the compiler won't catch a misspelt one.
RF_REGISTER(TGameINIFile) {
  t.Field("Game_Name", &TGameINIFile::Game_Name).Meta("name", "Game:Name").Meta("cmdline", "-name");
  t.Field("System_UPS", &TGameINIFile::System_UPS).Meta("name", "System:Ups").Meta("cmdline", "-ups");
  t.Field("System_FPS", &TGameINIFile::System_FPS).Meta("name", "System:Fps").Meta("cmdline", "-fps");
  t.Field("Graphics_Driver", &TGameINIFile::Graphics_Driver).Meta("name", "Graphics:Driver").Meta("cmdline", "-graphics");
  t.Field("Graphics_VSync", &TGameINIFile::Graphics_VSync).Meta("name", "Graphics:VSync").Meta("cmdline", "-vsync");
  t.Field("Graphics_Width", &TGameINIFile::Graphics_Width).Meta("name", "Graphics:Width").Meta("cmdline", "-width");
  t.Field("Graphics_Height", &TGameINIFile::Graphics_Height).Meta("name", "Graphics:Height").Meta("cmdline", "-height");
  t.Field("Graphics_Depth", &TGameINIFile::Graphics_Depth).Meta("name", "Graphics:Depth").Meta("cmdline", "-depth");
  t.Field("Graphics_Hertz", &TGameINIFile::Graphics_Hertz).Meta("name", "Graphics:Hertz").Meta("cmdline", "-hertz");
  t.Field("Graphics_Aspect", &TGameINIFile::Graphics_Aspect).Meta("name", "Graphics:Aspect").Meta("cmdline", "-aspect");
  t.Field("Graphics_GameWidth", &TGameINIFile::Graphics_GameWidth).Meta("name", "Graphics:Game_Width").Meta("cmdline", "-gamew");
  t.Field("Graphics_GameHeight", &TGameINIFile::Graphics_GameHeight).Meta("name", "Graphics:Game_Height").Meta("cmdline", "-gameh");
  t.Field("Graphics_Quality", &TGameINIFile::Graphics_Quality).Meta("name", "Graphics:Game_Quality").Meta("cmdline", "-quality");
  t.Field("Graphics_Smooth", &TGameINIFile::Graphics_Smooth).Meta("name", "Graphics:Smooth").Meta("cmdline", "-qfxsmooth");
  t.Field("Graphics_Shaders", &TGameINIFile::Graphics_Shaders).Meta("name", "Graphics:Shaders").Meta("cmdline", "-qfxshaders");
  t.Field("Graphics_IgnoreCheck", &TGameINIFile::Graphics_IgnoreCheck).Meta("name", "Graphics:IgnoreCheck").Meta("cmdline", "-ignorecheck");
  t.Field("Audio_Driver", &TGameINIFile::Audio_Driver).Meta("name", "Audio:Driver").Meta("cmdline", "-audio");
  t.Field("Audio_BGMVolume", &TGameINIFile::Audio_BGMVolume).Meta("name", "Audio:BGM_Volume").Meta("cmdline", "-bgmv");
  t.Field("Audio_SFXVolume", &TGameINIFile::Audio_SFXVolume).Meta("name", "Audio:SFX_Volume").Meta("cmdline", "-sfxv");
  t.Field("Audio_Enabled", &TGameINIFile::Audio_Enabled).Meta("name", "Audio:Enabled").Meta("cmdline", "-aenabled");
  t.Field("Log_Enabled", &TGameINIFile::Log_Enabled).Meta("name", "Log:Enabled").Meta("cmdline", "-log");
  t.Field("Log_File", &TGameINIFile::Log_File).Meta("name", "Log:File").Meta("cmdline", "-logfile");
  t.Field("Console_Enabled", &TGameINIFile::Console_Enabled).Meta("name", "Console:Enabled").Meta("cmdline", "-console");
  t.Field("Console_Config", &TGameINIFile::Console_Config).Meta("name", "Console:Config").Meta("cmdline", "-consolecfg");
  t.Field("Game_Port", &TGameINIFile::Game_Port).Meta("name", "Game:Port").Meta("cmdline", "-port");
  t.Field("Game_ListenIP", &TGameINIFile::Game_ListenIP).Meta("name", "Game:ListenIP").Meta("cmdline", "-listenip");
  t.Field("Game_Language", &TGameINIFile::Game_Language).Meta("name", "Game:Language").Meta("cmdline", "-language");
  t.Field("Game_IsServer", &TGameINIFile::Game_IsServer).Meta("name", "Game:IsServer").Meta("cmdline", "-server").Meta("ignoreinfile", "1");
  t.Field("Game_StartMap", &TGameINIFile::Game_StartMap).Meta("name", "Game:StartMap").Meta("cmdline", "-map");
  t.Field("Game_ServerName", &TGameINIFile::Game_ServerName).Meta("name", "Game:ServerName").Meta("cmdline", "-servername");
  t.Field("Game_Password", &TGameINIFile::Game_Password).Meta("name", "Game:Password").Meta("cmdline", "-password");
  t.Field("Game_CloseOnNoClients", &TGameINIFile::Game_CloseOnNoClients).Meta("name", "Game:CloseOnNoClients").Meta("cmdline", "-closeonnoclients");
  t.Field("Game_DoNotAdvertise", &TGameINIFile::Game_DoNotAdvertise).Meta("name", "Game:DoNotAdvertise").Meta("cmdline", "-donotadvertise");
  t.Field("Game_FriendlyFire", &TGameINIFile::Game_FriendlyFire).Meta("name", "Game:FriendlyFire").Meta("cmdline", "-friendlyfire");
  t.Field("Game_AutoUpdate", &TGameINIFile::Game_AutoUpdate).Meta("name", "Game:AutoUpdate").Meta("cmdline", "-autoupdate");
  t.Field("Game_ProfileFile", &TGameINIFile::Game_ProfileFile).Meta("name", "Game:ProfileFile").Meta("cmdline", "-profile");
  t.Field("Game_SkipIntro", &TGameINIFile::Game_SkipIntro).Meta("name", "Game:SkipIntro").Meta("cmdline", "-skipintro");
  t.Field("Game_AutoConnect", &TGameINIFile::Game_AutoConnect).Meta("name", "Game:AutoConnect").Meta("cmdline", "-autoconnect");
  t.Field("Game_DrawDebug", &TGameINIFile::Game_DrawDebug).Meta("name", "Game:DrawDebug").Meta("cmdline", "-drawdebug");
  t.Field("Game_ServerLobby", &TGameINIFile::Game_ServerLobby).Meta("name", "Game:ServerLobby").Meta("cmdline", "-serverlobby");
  t.Field("Game_ServerLobbyMinPlayers", &TGameINIFile::Game_ServerLobbyMinPlayers).Meta("name", "Game:ServerLobbyMinPlayers").Meta("cmdline", "-serverlobbyminplayers");
  t.Field("Game_ServerLobbyMaxPlayers", &TGameINIFile::Game_ServerLobbyMaxPlayers).Meta("name", "Game:ServerLobbyMaxPlayers").Meta("cmdline", "-serverlobbymaxplayers");
  // From here on the member prefix and the section part: Game_TickRate is named under Network, not
  // Game, so the ini name can't be derived from the member name.
  t.Field("Game_TickRate", &TGameINIFile::Game_TickRate).Meta("name", "Network:TickRate").Meta("cmdline", "-tickrate").Meta("ignoreinfile", "1");
  t.Field("Game_SimTimeOffset", &TGameINIFile::Game_SimTimeOffset).Meta("name", "Network:SimTimeOffset").Meta("cmdline", "-simtimeoffset").Meta("ignoreinfile", "1");
  t.Field("Game_MaxSnaps", &TGameINIFile::Game_MaxSnaps).Meta("name", "Network:MaxSnaps").Meta("cmdline", "-maxsnaps").Meta("ignoreinfile", "1");
  t.Field("Game_RecvBuffer", &TGameINIFile::Game_RecvBuffer).Meta("name", "Network:RecvBuffer").Meta("cmdline", "-sendbuf");
  t.Field("Game_SendBuffer", &TGameINIFile::Game_SendBuffer).Meta("name", "Network:SendBuffer").Meta("cmdline", "-recvbuf");
  t.Field("Game_FakePing", &TGameINIFile::Game_FakePing).Meta("name", "Network:FakePing").Meta("cmdline", "-fakeping").Meta("ignoreinfile", "1");
  t.Field("Game_FakeJitter", &TGameINIFile::Game_FakeJitter).Meta("name", "Network:FakeJitter").Meta("cmdline", "-fakehitter").Meta("ignoreinfile", "1");
  t.Field("IRC_Host", &TGameINIFile::IRC_Host).Meta("name", "IRC:Host").Meta("cmdline", "-irchost").Meta("ignoreinfile", "1");
  t.Field("IRC_Port", &TGameINIFile::IRC_Port).Meta("name", "IRC:Port").Meta("cmdline", "-ircport").Meta("ignoreinfile", "1");
  t.Field("IRC_Channel", &TGameINIFile::IRC_Channel).Meta("name", "IRC:Channel").Meta("cmdline", "-ircchan").Meta("ignoreinfile", "1");
  t.Field("IRC_Pipe", &TGameINIFile::IRC_Pipe).Meta("name", "IRC:Pipe").Meta("cmdline", "-ircpipe");
  t.Field("STUN_Hostname", &TGameINIFile::STUN_Hostname).Meta("name", "STUN:Hostname").Meta("cmdline", "-stunhost").Meta("ignoreinfile", "1");
  t.Field("STUN_Port", &TGameINIFile::STUN_Port).Meta("name", "STUN:Port").Meta("cmdline", "-stunport").Meta("ignoreinfile", "1");
  t.Field("Master_Hostname", &TGameINIFile::Master_Hostname).Meta("name", "Master:Hostname").Meta("cmdline", "-msthost").Meta("ignoreinfile", "1");
  t.Field("Master_Port", &TGameINIFile::Master_Port).Meta("name", "Master:Port").Meta("cmdline", "-mstport").Meta("ignoreinfile", "1");
  t.Field("HUB_Hostname", &TGameINIFile::HUB_Hostname).Meta("name", "HUB:Hostname").Meta("cmdline", "-hubhost").Meta("ignoreinfile", "1");
  t.Field("HUB_Port", &TGameINIFile::HUB_Port).Meta("name", "HUB:Port").Meta("cmdline", "-hubport").Meta("ignoreinfile", "1");
  t.Field("Is_HUB", &TGameINIFile::Is_HUB).Meta("name", "HUB:IsHub").Meta("cmdline", "-ishub").Meta("ignoreinfile", "1");
  t.Field("Game_RunCount", &TGameINIFile::Game_RunCount).Meta("name", "Game:RunCount").Meta("cmdline", "-runcount");
  t.Field("Saved_Username", &TGameINIFile::Saved_Username).Meta("name", "Profile:SavedUsername").Meta("cmdline", "-username");
  // Load and ValueForSave look this field up by the string "Saved_Password"; renaming it here
  // means changing both lookups.
  t.Field("Saved_Password", &TGameINIFile::Saved_Password).Meta("name", "Profile:SavedPassword").Meta("cmdline", "-password");
  // The one entry without a switch. SaveConfig writes nothing while this value is empty.
  t.Field("Keys_Key", &TGameINIFile::Keys_Key).Meta("name", "Keys:Key");
}

// A relative path with backslashes: an AppName of "game" gives cfg\game.ini.
std::string TGameINIFile::DefaultConfigPath() { return "cfg\\" + AppName() + ".ini"; }

std::string TGameINIFile::ProfileConfigPath(std::string_view profileDir) {
  return std::string(profileDir) + "\\cfg\\" + AppName() + ".ini";
}

// Returns the profile's config path even when the copy failed, so a returned path doesn't prove
// that the file exists.
std::string TGameINIFile::LoadFromProfile(std::string_view profileDir) {
  // Needed before any save: with an empty _profileDir, ValueForSave drops a plain password instead
  // of sealing it.
  _profileDir = std::string(profileDir);
  std::string path = ProfileConfigPath(profileDir);
  // Copies the default only when the profile has no file, so a user's existing settings are never
  // overwritten.
  if (FileType(path) == 0) {
    CreateDir(std::string(profileDir) + "\\cfg", true);
    CopyFile(DefaultConfigPath(), path);
    // The copy is judged by looking for the file again. Failure is only logged, and loading goes
    // on.
    if (FileType(path) == 0) Log("Failed to copy default configuration file to profile directory: " + path, 0);
  }
  // Has to come before the Game_AutoUpdate assignment, which is meant to override whatever the
  // file says.
  Load(path);
  // A stand-alone build updates itself; nothing else may switch that on.
  Game_AutoUpdate = FileType("cfg\\standalone.cfg") != 0 ? 1 : 0;
  Log("Loaded config file from '" + path + "'", 3);
  return path;
}

// Returns 0 without touching the file when Keys_Key is empty. A 1 means only that Save was called;
// its outcome isn't checked.
int TGameINIFile::SaveConfig(std::string_view path) {
  if (Keys_Key.empty()) return 0;
  Save(path);
  return 1;
}

int TGameINIFile::Load(std::string_view url) {
  TINIFile::Load(url);
  // Taken after the base class has loaded, so it holds the file's own text. ValueForSave compares
  // against it to tell an untouched password from a newly entered one.
  _storedPassword = PersistentValue(*StaticType().FindField("Saved_Password")).front();
  return 0;
}

// Other fields, an empty password and sealed text pass through unchanged. Char codes pass only if
// they equal what Load read: a newly entered password of 12345 also looks like char codes, and
// shape alone would let it through unsealed.
std::string TGameINIFile::ValueForSave(const TField& field, std::string value) {
  // Fields are compared by address, so the caller must pass the registered TField itself, not a
  // copy.
  if (&field != StaticType().FindField("Saved_Password") || value.empty() || value.starts_with(SEALED_PREFIX)) return value;
  // An older form read from the file stays until the log-in code replaces it.
  if (value == _storedPassword && IsProtectedPassword(value)) return value;
  // Something put a plain password here: seal it, or drop it when no key is at hand.
  return _profileDir.empty() ? std::string() : ProtectPassword(value, _profileDir);
}

namespace {

std::string KeyPath(std::string_view profileDir) { return ResolvePath(std::string(profileDir) + "\\login.key"); }

// Reads this user's key, making it on first use. Refuses a key file that is
// a link, not a regular file, owned by someone else or of the wrong size;
// tightens its mode to 0600 when it was looser.
bool UserKey(std::string_view profileDir, bool create, unsigned char key[crypto_secretbox_KEYBYTES]) {
  // libsodium must be initialised before its random generator is used. Repeated calls are
  // harmless: only a negative result is failure.
  if (sodium_init() < 0) return false;
  std::string path = KeyPath(profileDir);
  if (path.empty()) return false;
  // O_NOFOLLOW makes a link fail with an error other than ENOENT, so a link is refused rather than
  // taken for a missing key.
  int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT && create) {
    // O_EXCL lets just one process create the key. The loser falls through and reads the winner's
    // file instead of replacing a key already in use.
    int wfd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (wfd >= 0) {
      randombytes_buf(key, crypto_secretbox_KEYBYTES);
      // A short write counts as failure, and fsync puts the key on disk before anything is sealed
      // with it.
      bool ok = write(wfd, key, crypto_secretbox_KEYBYTES) == ssize_t(crypto_secretbox_KEYBYTES) && fsync(wfd) == 0;
      close(wfd);
      // A partial file left behind would fail the size check on every later call.
      if (!ok) unlink(path.c_str());
      return ok;
    }
    fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);  // made by someone else meanwhile
  }
  if (fd < 0) return false;
  struct stat st {};
  // Checks the open descriptor, not the path, so the file examined is the one read below.
  bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() &&
            st.st_size == off_t(crypto_secretbox_KEYBYTES);
  // 077 covers the group and other bits: 0644 leaves 044 and is tightened, 0600 leaves 0 and is
  // left alone.
  if (ok && (st.st_mode & 077)) ok = fchmod(fd, 0600) == 0;
  // The key buffer may be used only when this function returns true; a short read can leave it
  // partly filled.
  ok = ok && read(fd, key, crypto_secretbox_KEYBYTES) == ssize_t(crypto_secretbox_KEYBYTES);
  close(fd);
  return ok;
}

// Accepts digits and commas alone: "72,105" passes, "72, 105" fails on the space. Number ranges
// aren't checked.
bool IsCharCodes(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text)
    if (c != ',' && (c < '0' || c > '9')) return false;
  return true;
}

}  // namespace

// Judges shape only and decrypts nothing, so a plain password made of digits also counts as
// protected. Empty counts because there is nothing to hide.
bool IsProtectedPassword(std::string_view stored) {
  return stored.empty() || stored.starts_with(SEALED_PREFIX) || IsCharCodes(stored);
}

// Returns the prefix followed by the hex of nonce, authentication tag and ciphertext, or an empty
// string when there is no usable key. Creates the key file on first use.
std::string ProtectPassword(std::string_view password, std::string_view profileDir) {
  unsigned char key[crypto_secretbox_KEYBYTES];
  if (!UserKey(profileDir, true, key)) return {};
  // An 8-byte password takes 24 + 16 + 8 = 48 bytes, so 96 hex digits and 100 characters with the
  // prefix.
  std::vector<unsigned char> box(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + password.size());
  unsigned char* nonce = box.data();
  // A nonce must not repeat under one key, so each call draws a new one; sealing the same password
  // twice gives different text.
  randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
  crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES, reinterpret_cast<const unsigned char*>(password.data()),
                        password.size(), nonce, key);
  // Unlike a plain memset, this wipe isn't optimised away.
  sodium_memzero(key, sizeof key);
  // sodium_bin2hex also writes a terminating zero, hence the extra byte, which pop_back then
  // removes.
  std::string hex(box.size() * 2 + 1, '\0');
  sodium_bin2hex(hex.data(), hex.size(), box.data(), box.size());
  hex.pop_back();
  return std::string(SEALED_PREFIX) + hex;
}

// An empty result means failure as well as an empty password. The fingerprint serves only the
// char-code form, profileDir only the sealed one.
std::string UnprotectPassword(std::string_view stored, std::string_view profileDir, std::string_view fingerprint) {
  if (IsCharCodes(stored)) return DecryptString(CharCodesToString(stored), fingerprint);
  if (!stored.starts_with(SEALED_PREFIX)) return {};
  std::string_view hex = stored.substr(SEALED_PREFIX.size());
  std::vector<unsigned char> box(hex.size() / 2);
  size_t len = 0;
  // With no end pointer, sodium_hex2bin fails on stray characters instead of stopping at them. The
  // length test protects the subtraction below: 39 - 40 would wrap to a huge size.
  if (sodium_init() < 0 ||
      sodium_hex2bin(box.data(), box.size(), hex.data(), hex.size(), nullptr, &len, nullptr) != 0 ||
      len < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES)
    return {};
  unsigned char key[crypto_secretbox_KEYBYTES];
  // Never creates a key here, since a new one couldn't open text sealed with another.
  if (!UserKey(profileDir, false, key)) return {};
  std::string plain(len - crypto_secretbox_NONCEBYTES - crypto_secretbox_MACBYTES, '\0');
  // The tag is verified first, so altered text or a different key gives a nonzero result and an
  // empty string, not garbage.
  int rc = crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()), box.data() + crypto_secretbox_NONCEBYTES,
                                      len - crypto_secretbox_NONCEBYTES, box.data(), key);
  sodium_memzero(key, sizeof key);
  return rc == 0 ? plain : std::string();
}
