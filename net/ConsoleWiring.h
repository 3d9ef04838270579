// The console's view of the network game: "status", "objects", the cheats
// chat line, the statistics overlay and the graphs read TNetwork, the client
// list and the entity list through ConsoleHost(), installed at start-up.
#pragma once

void InstallNetworkConsole();
