#include "frontend/MenuHost.h"

TMenuHost& MenuHost() {
  static TMenuHost host;
  return host;
}

void ResetMenuHost() { MenuHost() = TMenuHost(); }
