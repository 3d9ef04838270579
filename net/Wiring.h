// What the network layer puts in place at start-up; the program's
// composition root (programs/Program.cpp) calls each once.
#pragma once

#include <memory>

class TGameDataService;
class TMasterService;
class TNetworkService;

std::shared_ptr<TGameDataService> CreateGameDataService();
std::shared_ptr<TMasterService> CreateMasterClientService();
std::shared_ptr<TNetworkService> CreateNetworkGameService();
void InstallIRCHooks();
void InstallNatGeoHooks();
void InstallNetWiring();  // fingerprint, master-server host, profile cloud copies, account hand-over
void InstallReplication();
