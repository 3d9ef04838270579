// Whether this process serves the game, apart from the network's state:
// the master's messages read it, and the master server links none of the
// game's network for that.
#include "net/Network.h"

int32_t TNetwork::IsServer = 0;
