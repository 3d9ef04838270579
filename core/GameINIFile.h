// The game program's settings record: 64 fields bound to the keys of the
// settings file and, all but the key bindings, to command-line switches.
// The engine owns the single instance; every subsystem reads settings
// through it.
//
//   TGameINIFile cfg;
//   std::string path = cfg.LoadFromProfile(profileDir);  // file, then switches
//   ...
//   cfg.SaveConfig(path);  // file values plus changes made since, never one-off switches
//
// "-width"/"-height" and "-gamew"/"-gameh" set the sizes they name (a
// player asking for 1024 x 768 gets it). Kept quirks: "-sendbuf"/"-recvbuf"
// are crossed, and "-password" feeds both
// "Game:Password" and "Profile:SavedPassword" (successive values).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/INIFile.h"

// The services host of the master server, STUN and the hub, and the IRC host.
inline constexpr const char* DEFAULT_SERVICES_HOST = "127.0.0.1";

class TGameINIFile : public TINIFile {
  RF_CLASS(TGameINIFile, TINIFile)
 public:
  TGameINIFile() = default;

  std::string Game_Name = "Rotfall";
  int32_t System_UPS = 60;
  int32_t System_FPS = 60;
  std::string Graphics_Driver = "opengl";
  int32_t Graphics_VSync = 0;
  int32_t Graphics_Width = 800;
  int32_t Graphics_Height = 600;
  int32_t Graphics_Depth = 24;
  int32_t Graphics_Hertz = 60;
  std::string Graphics_Aspect = "4:3";
  int32_t Graphics_GameWidth = 320;
  int32_t Graphics_GameHeight = 240;
  float Graphics_Quality = 1.0f;
  int32_t Graphics_Smooth = 0;
  int32_t Graphics_Shaders = 1;
  int32_t Graphics_IgnoreCheck = 0;
  std::string Audio_Driver = "audio";
  float Audio_BGMVolume = 1.0f;
  float Audio_SFXVolume = 1.0f;
  int32_t Audio_Enabled = 1;
  int32_t Log_Enabled = 0;
  std::string Log_File = ".log";
  int32_t Console_Enabled = 1;
  std::string Console_Config = "config.cfg";
  int32_t Game_Port = 12345;
  std::string Game_ListenIP = "0.0.0.0";
  std::string Game_Language = "English";
  int32_t Game_IsServer = 0;
  std::string Game_StartMap = "pak::Bin\\maps\\hub.map";
  std::string Game_ServerName = "RF Server";
  std::string Game_Password;
  int32_t Game_CloseOnNoClients = 0;
  int32_t Game_DoNotAdvertise = 0;
  int32_t Game_FriendlyFire = 0;
  int32_t Game_AutoUpdate = 1;
  std::string Game_ProfileFile = "main.rfp";
  int32_t Game_SkipIntro = 0;
  std::string Game_AutoConnect;
  int32_t Game_DrawDebug = 0;
  int32_t Game_ServerLobby = 0;
  int32_t Game_ServerLobbyMinPlayers = 0;
  int32_t Game_ServerLobbyMaxPlayers = 4;
  int32_t Game_TickRate = 150;
  int32_t Game_SimTimeOffset = 50;
  int32_t Game_MaxSnaps = 50;
  int32_t Game_RecvBuffer = 18000;
  int32_t Game_SendBuffer = 10000;
  int32_t Game_FakePing = -1;
  int32_t Game_FakeJitter = -1;
  std::string IRC_Host = DEFAULT_SERVICES_HOST;
  int32_t IRC_Port = 6667;
  std::string IRC_Channel = "#Rotfall";
  int32_t IRC_Pipe = 1;
  std::string STUN_Hostname = DEFAULT_SERVICES_HOST;
  int32_t STUN_Port = 3478;
  std::string Master_Hostname = DEFAULT_SERVICES_HOST;
  int32_t Master_Port = 57898;
  std::string HUB_Hostname = DEFAULT_SERVICES_HOST;
  int32_t HUB_Port = 57890;
  int32_t Is_HUB = 0;
  int32_t Game_RunCount = 0;
  std::string Saved_Username;
  std::string Saved_Password;
  std::vector<std::string> Keys_Key;

  // "cfg\" + program name + ".ini" beside the program: the default file.
  static std::string DefaultConfigPath();
  // profileDir + "\cfg\" + program name + ".ini".
  static std::string ProfileConfigPath(std::string_view profileDir);

  // Start-up: copies the default file into the profile folder when the copy
  // there is missing (a failed copy is a fatal log entry), loads it with the
  // command line, sets "Game:AutoUpdate" from "cfg\standalone.cfg" and logs
  // where it loaded from. Returns the settings path, for SaveConfig. A file
  // that cannot be read raises TStreamReadException.
  std::string LoadFromProfile(std::string_view profileDir);
  // Writes the record to path, only when it holds at least one key binding
  // (so a record that never got its bindings cannot wipe the file's).
  // Returns 1 when it wrote, 0 otherwise.
  int SaveConfig(std::string_view path);

  // TINIFile's, remembering the stored password's form.
  int Load(std::string_view url) override;

 protected:
  std::string ValueForSave(const TField& field, std::string value) override;

 private:
  std::string _profileDir;      // where the password key lives
  std::string _storedPassword;  // "Profile:SavedPassword" as the file held it
};

// The remembered password is never stored in the clear: it is sealed with a
// random key of this user (libsodium secretbox), kept with mode 0600 in the
// profile folder as "login.key", and written as "sb1:" + hex text.
// ProtectPassword gives "" when the key cannot be made or read.
std::string ProtectPassword(std::string_view password, std::string_view profileDir);
// Opens what ProtectPassword made. A value in the older form (comma-separated
// character codes, scrambled like the account name with the machine
// fingerprint) is read that way. "" when it cannot be opened.
std::string UnprotectPassword(std::string_view stored, std::string_view profileDir, std::string_view fingerprint);
// True for a stored value in either protected form (or empty).
bool IsProtectedPassword(std::string_view stored);
