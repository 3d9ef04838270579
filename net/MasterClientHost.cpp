/*
 * Passes each request of the master-server client straight to a function of the network layer and
 * keeps no state of its own.
 */
#include "net/MasterClientHost.h"

#include "net/ConnectionTester.h"
#include "net/Fingerprint.h"
#include "net/NAT.h"
#include "net/PingChecker.h"

std::string TNetMasterClientHost::Fingerprint() { return GetHardwareFingerprint(); }

std::string TNetMasterClientHost::ExternalIP() { return GetIP(); }

// The leading :: picks the free function; without it the member would call itself without end.
void TNetMasterClientHost::PingServer(const std::shared_ptr<TGameInfo>& row) { ::PingServer(row); }

ObjectRef TNetMasterClientHost::StartHolePunch(uint32_t host, int port) { return THolePunch::Create(host, port); }

void TNetMasterClientHost::StartConnectionTest(const std::string& ip, int port, int isServer) {
  TNATConnectionTester::Create(ip, port, isServer);
}

void TNetMasterClientHost::DisposeConnectionTests() { TNATConnectionTester::DisposeAll(); }
