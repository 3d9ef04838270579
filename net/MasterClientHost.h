// The game client's own side of the network layer as the master-server
// client needs it (net/GameInfo.h): the machine's fingerprint, the external
// address of the NAT classification, ICMP pings, hole punches and the
// matchmaking connection tests. The program installs one
// TNetMasterClientHost at start-up (SetMasterClientHost); tests derive from
// it to replace one answer.
#pragma once

#include "net/GameInfo.h"

class TNetMasterClientHost : public TMasterClientHost {
 public:
  std::string Fingerprint() override;  // GetHardwareFingerprint
  std::string ExternalIP() override;   // GetIP
  void PingServer(const std::shared_ptr<TGameInfo>& row) override;
  ObjectRef StartHolePunch(uint32_t host, int port) override;  // THolePunch::Create
  void StartConnectionTest(const std::string& ip, int port, int isServer) override;
  void DisposeConnectionTests() override;
};
