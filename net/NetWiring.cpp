// Puts the network subsystem's own start-up in place: the machine's
// fingerprint, which the master-server log-in and the join tokens carry.
#include "net/Fingerprint.h"
#include "net/Wiring.h"

void InstallNetWiring() { GenerateFingerprint(); }
