/*
 * Gives out the log-in host: the one installed with SetMenuHost, else a static real one that
 * forwards to TGameInfo and the saved log-in decoder.
 */
#include "frontend/MenuHost.h"

#include "frontend/AccountScreens.h"
#include "net/GameInfo.h"

namespace {
TMenuHost* g_installed = nullptr;
}  // namespace

int TRealMenuHost::LoginProfile(const std::string& user, const std::string& password, int& profileId) {
  return TGameInfo::LoginProfile(user, password, profileId);
}

std::string TRealMenuHost::DecodeSavedLogin(const std::string& stored) {
  // The leading :: is needed, as the plain name would find this method.
  return ::DecodeSavedLogin(stored, SavedLoginProfileDir(), SavedLoginFingerprint());
}

TMenuHost& MenuHost() {
  static TRealMenuHost real;
  return g_installed ? *g_installed : real;
}

void SetMenuHost(TMenuHost* host) { g_installed = host; }

void ResetMenuHost() { SetMenuHost(nullptr); }
