// What the network layer puts in place at start-up; the program's
// composition root (programs/Program.cpp) calls each once.
#pragma once

#include <memory>

class TMasterService;
class TNetworkService;

std::shared_ptr<TMasterService> CreateMasterClientService();
std::shared_ptr<TNetworkService> CreateNetworkGameService();
void InstallPunchSender();  // hole punches leave from the game socket
void InstallNetWiring();    // the machine's fingerprint
