// Joins the parts of the network subsystem that are built apart: the
// master-server client with the NAT classification, fingerprint, pings,
// GeoIP, hole punches and connection tests; the profile's cloud copy with
// the master server.
#include "core/Engine.h"
#include "core/Input.h"
#include "core/Services.h"
#include "net/ConnectionTester.h"
#include "net/Fingerprint.h"
#include "net/GameInfo.h"
#include "net/GeoIP.h"
#include "net/IRC.h"
#include "net/NAT.h"
#include "net/NetworkClient.h"
#include "net/PingChecker.h"
#include "net/Profile.h"
#include "platform/Clock.h"
#include "platform/ENetSocket.h"
#include "platform/UdpSocket.h"
#include "net/Wiring.h"

namespace {

TMasterNATInfo NatInfo(const NATResultRef& r) {
  TMasterNATInfo info;
  if (!r) return info;
  info.LocalHost = r->LocalHost;
  info.LocalPort = r->LocalPort;
  info.ExternalHost = r->ExternalHost;
  info.ExternalPort = r->ExternalPort;
  info.NatType = r->NatType;
  return info;
}

void InstallMasterHost() {
  auto& host = MasterHost();
  host.DetermineNATType = [](const std::string& h, int port) { DetermineEngineNATType(h, port); };
  host.ClientNAT = [] { return NatInfo(EngineNATResult()); };
  host.ServerNAT = [] { return NatInfo(GameSocketNATResult()); };
  host.Fingerprint = [] { return GetHardwareFingerprint(); };
  host.ExternalIP = [] { return GetIP(); };
  host.LookupCountry = [](const std::string& ip) -> ObjectRef { return TGeoIP::LookupIP(ip); };
  host.PingServer = [](const std::shared_ptr<TGameInfo>& row) { PingServer(row); };
  host.StartHolePunch = [](uint32_t ip, int port) -> ObjectRef { return THolePunch::Create(ip, port); };
  host.PollHolePunches = [] { THolePunch::PollAll(); };
  host.StartConnectionTest = [](const std::string& ip, int port, int isServer) {
    TNATConnectionTester::Create(ip, port, isServer);
  };
  host.PollConnectionTests = [] { TNATConnectionTester::PollAll(); };
  host.DisposeConnectionTests = [] { TNATConnectionTester::DisposeAll(); };
}

void InstallProfileCloud() {
  auto& host = ProfileHost();
  host.SaveCloudFile = [](const std::string& name, const TBank& data, int version) {
    return TGameInfo::SetProfileCloudFile(name, std::make_shared<TBank>(data), version);
  };
  host.LoadCloudFile = [](const std::string& name, int& version) -> BankRef {
    BankRef data;
    return TGameInfo::GetProfileCloudFile(name, data, version) ? data : nullptr;
  };
}

}  // namespace

void InstallNetWiring() {
  GenerateFingerprint();
  InstallMasterHost();
  InstallProfileCloud();
}
