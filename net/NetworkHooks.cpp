#include "net/NetworkHooks.h"

RF_REGISTER(TSnapshotRecord) { t.Field("Time", &TSnapshotRecord::Time); }

TNetworkHooks& NetworkHooks() {
  static auto* hooks = new TNetworkHooks();
  return *hooks;
}

void ResetNetworkHooks() { NetworkHooks() = TNetworkHooks(); }
