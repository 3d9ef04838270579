// The loading screen's log-in with the remembered account: the stored
// values' decoding and the master server's answer. Everything else the
// screens need of the master-server client, the updater and the profile is
// a plain call.
#pragma once

#include <string>

// A test seam with a working default: the real log-in is installed until a
// test puts its own in (to answer without a master server, or to read its
// own key files).
class TMenuHost {
 public:
  virtual ~TMenuHost() = default;
  // Called by the loading screen as it finishes, once per remembered log-in.
  // The master server's reply code (0 logged in), -1 without an answer;
  // profileId is set only with an answer.
  virtual int LoginProfile(const std::string& user, const std::string& password, int& profileId) = 0;
  // The remembered log-in's text back from its stored form; empty when it
  // cannot be read on this machine.
  virtual std::string DecodeSavedLogin(const std::string& stored) = 0;
};

// The program's own answers: TGameInfo::LoginProfile and the key files of
// this user's profile folder. Tests derive from it to override one.
class TRealMenuHost : public TMenuHost {
 public:
  int LoginProfile(const std::string& user, const std::string& password, int& profileId) override;
  std::string DecodeSavedLogin(const std::string& stored) override;
};

// The installed host, else the real one.
TMenuHost& MenuHost();
// Tests; not owned; nullptr puts the real one back.
void SetMenuHost(TMenuHost* host);
void ResetMenuHost();
