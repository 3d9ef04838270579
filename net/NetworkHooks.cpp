#include "net/NetworkHooks.h"

#include "core/Engine.h"
#include "core/Input.h"
#include "core/Services.h"
#include "net/GameInfo.h"
#include "net/NAT.h"
#include "net/NetworkClient.h"
#include "net/Profile.h"
#include "platform/Clock.h"
#include "platform/ENetSocket.h"
#include "platform/UdpSocket.h"

RF_REGISTER(TSnapshotRecord) { t.Field("Time", &TSnapshotRecord::Time); }

namespace {

TNoNetworkHooks& AbsentHooks() {
  static TNoNetworkHooks hooks;
  return hooks;
}

TNetworkHooks* installed = nullptr;
TNetworkMenus* installedMenus = nullptr;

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

// The progress state of a client without a profile: the rank, no equipped
// item and eight zero stats.
constexpr int PROFILE_STATS = 8;
// An equipped item in the block: uint16 id and twelve tint bytes.
constexpr int PROFILE_ITEM_BYTES = 14;

constexpr int ESCAPE_KEY = 27;

}  // namespace

// ---- the network subsystem's own steps ----

void TNetworkHooks::SaveProfileState(TNetworkClient& client, TStream& stream) { RecordProfile(client)->SaveState(stream); }

void TNetworkHooks::LoadProfileState(TNetworkClient& client, TStream& stream) {
  // The server echoes this machine's own record: the local profile is the
  // source of it, and an item the server does not know must not be taken
  // off the player's loadout.
  if (client._isSelf) NewObject<TProfile>()->LoadState(stream);
  else RecordProfile(client)->LoadState(stream);
}

int TNetworkHooks::ValidateProfile(TNetworkClient& client, const std::vector<std::string>& groups) {
  return RecordProfile(client)->ValidateForUsergroup(groups);
}

void TNetworkHooks::SetProfileRank(TNetworkClient& client, int rank) {
  if (client._isSelf) return;
  // A proven account's rank is the master's copy's, not the player's claim.
  ProfileRef profile = RecordProfile(client);
  if (!profile->AccountBound) profile->Rank = rank;
}

void TNetworkHooks::TakeAccountProgress(TNetworkClient& client, const BankRef& copy) {
  RecordProfile(client)->TakeAccountCopy(copy);
}

bool TNetworkHooks::FetchAccount(const std::string& token, std::function<void(GameProfileRef)> done) {
  return TGameInfo::ConfirmJoinToken(token, std::move(done));
}

std::string TNetworkHooks::JoinToken(const std::string& serverIP, int serverPort) {
  return TGameInfo::RequestJoinToken(serverIP, serverPort);
}

void TNetworkHooks::DetermineNATType(const std::string& stunHost, int stunPort, int localPort) {
  DetermineGameSocketNATType(stunHost, stunPort, localPort);
}

THolePunchResult TNetworkHooks::HolePunch(const std::string& ip, int port, std::string& outIP, int& outPort) {
  const uint32_t server = LookupIPv4(ip).value_or(0);
  const NATResultRef& nat = GameSocketNATResult();
  const uint32_t own = nat ? LookupIPv4(nat->ExternalHost).value_or(0) : 0;
  const int ownPort = nat ? nat->ExternalPort : 0;
  if (!server || !TGameInfo::RequestHolePunch(static_cast<int>(server), port, static_cast<int>(own), ownPort))
    return THolePunchResult::Closed;
  const int start = MilliSecs();
  while (MilliSecs() - start < 10000) {
    ENet_UpdateSockets();  // the punches ride on the socket service
    auto punch = ObjectCast<THolePunch>(TGameInfo::CurrentHolePunch);
    if (punch && punch->IsOpen()) {
      outIP = IPv4ToText(static_cast<uint32_t>(punch->IP));
      outPort = punch->Port;
      punch->Dispose();
      TGameInfo::CurrentHolePunch.reset();
      return THolePunchResult::Open;
    }
    if (!KeepWaiting()) break;
    Delay(1);
  }
  return THolePunchResult::Closed;
}

bool TNetworkHooks::KeepWaiting() {
  if (GameEngine) GameEngine->PollWindow();
  PollInput();
  // Ask without taking the request away from the main loop.
  if (AppTerminate()) {
    RequestAppTerminate();
    return false;
  }
  return KeyDown(ESCAPE_KEY) == 0;
}

// ---- the absent hooks ----

void TNoNetworkHooks::SaveProfileState(TNetworkClient& client, TStream& stream) {
  stream.WriteByte(client._profileRank);
  stream.WriteByte(0);
  for (int i = 0; i < PROFILE_STATS; ++i) stream.WriteByte(0);
}

void TNoNetworkHooks::LoadProfileState(TNetworkClient& client, TStream& stream) {
  client._profileRank = stream.ReadByte();
  // The loadout a peer's profile wrote is read past.
  const int items = stream.ReadByte();
  for (int i = 0; i < items * PROFILE_ITEM_BYTES + PROFILE_STATS; ++i) stream.ReadByte();
}

bool TNoNetworkHooks::KeepWaiting() {
  if (Services().Content->PollSystem()) return false;
  return KeyDown(ESCAPE_KEY) == 0;
}

TNetworkHooks& NetworkHooks() { return installed ? *installed : AbsentHooks(); }

void SetNetworkHooks(TNetworkHooks* hooks) { installed = hooks; }

bool NetworkHooksInstalled() { return installed != nullptr; }

void ResetNetworkHooks() { SetNetworkHooks(nullptr); }

TNetworkMenus& NetworkMenus() {
  static TNoNetworkMenus absent;
  return installedMenus ? *installedMenus : absent;
}

void SetNetworkMenus(TNetworkMenus* menus) { installedMenus = menus; }

bool NetworkMenusInstalled() { return installedMenus != nullptr; }

void ResetNetworkMenus() { SetNetworkMenus(nullptr); }
