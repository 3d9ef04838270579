// Joins the parts of the network subsystem that are built apart: the game
// network with the progress profiles, the master server's accounts, the
// join's hole punch and the blocking waits.
#include "core/Engine.h"
#include "core/Input.h"
#include "core/Services.h"
#include "net/Fingerprint.h"
#include "net/GameInfo.h"
#include "net/IRC.h"
#include "net/NAT.h"
#include "net/NetworkClient.h"
#include "net/NetworkHooks.h"
#include "net/Profile.h"
#include "platform/Clock.h"
#include "platform/ENetSocket.h"
#include "platform/UdpSocket.h"
#include "net/Wiring.h"

namespace {

// A join whose direct connection failed: the master server brokers a hole
// punch, and this side's punch runs until it reports open (10 s at most);
// then the join connects to the punch's address.
bool JoinThroughHolePunch(const std::string& ip, int port, std::string& outIP, int& outPort) {
  const uint32_t server = LookupIPv4(ip).value_or(0);
  const NATResultRef& nat = GameSocketNATResult();
  const uint32_t own = nat ? LookupIPv4(nat->ExternalHost).value_or(0) : 0;
  const int ownPort = nat ? nat->ExternalPort : 0;
  if (!server || !TGameInfo::RequestHolePunch(static_cast<int>(server), port, static_cast<int>(own), ownPort))
    return false;
  const int start = MilliSecs();
  while (MilliSecs() - start < 10000) {
    ENet_UpdateSockets();  // the punches ride on the socket service
    auto punch = ObjectCast<THolePunch>(TGameInfo::CurrentHolePunch);
    if (punch && punch->IsOpen()) {
      outIP = IPv4ToText(static_cast<uint32_t>(punch->IP));
      outPort = punch->Port;
      punch->Dispose();
      TGameInfo::CurrentHolePunch.reset();
      return true;
    }
    if (NetworkHooks().KeepWaiting && !NetworkHooks().KeepWaiting()) break;
    Delay(1);
  }
  return false;
}

// The progress profile a client record carries: this machine's own record
// holds the local profile, every other one its own copy, made on first use.
ProfileRef RecordProfile(TNetworkClient& client) {
  ProfileRef profile = ObjectCast<TProfile>(client._profile);
  if (!profile) {
    profile = client._isSelf && LocalProfile() ? LocalProfile() : NewObject<TProfile>();
    client._profile = profile;
  }
  return profile;
}

// The game network's needs of the profile and of the master server's accounts.
void InstallAccountHooks() {
  auto& hooks = NetworkHooks();
  hooks.SaveProfileState = [](TNetworkClient& c, TStream& s) { RecordProfile(c)->SaveState(s); };
  hooks.LoadProfileState = [](TNetworkClient& c, TStream& s) {
    // The server echoes this machine's own record: the local profile is the
    // source of it, and an item the server does not know must not be taken
    // off the player's loadout.
    if (c._isSelf) NewObject<TProfile>()->LoadState(s);
    else RecordProfile(c)->LoadState(s);
  };
  hooks.ValidateProfile = [](TNetworkClient& c, const std::vector<std::string>& groups) {
    return RecordProfile(c)->ValidateForUsergroup(groups);
  };
  hooks.SetProfileRank = [](TNetworkClient& c, int rank) {
    if (!c._isSelf) RecordProfile(c)->Rank = rank;
  };
  hooks.FetchAccount = [](const std::string& token, std::function<void(GameProfileRef)> done) {
    return TGameInfo::ConfirmJoinToken(token, std::move(done));
  };
  hooks.JoinToken = [] { return TGameInfo::RequestJoinToken(); };
  hooks.HolePunch = [](const std::string& ip, int port, std::string& outIP, int& outPort) {
    return JoinThroughHolePunch(ip, port, outIP, outPort);
  };
  hooks.KeepWaiting = [] {
    if (GameEngine) GameEngine->PollWindow();
    PollInput();
    // Ask without taking the request away from the main loop.
    if (AppTerminate()) {
      RequestAppTerminate();
      return false;
    }
    return KeyDown(27) == 0;
  };
}

}  // namespace

void InstallNetWiring() {
  GenerateFingerprint();
  InstallAccountHooks();
}
