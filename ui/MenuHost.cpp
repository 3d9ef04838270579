/*
 * Holds the single menu host and opens menu screens by class name, creating the object only once
 * its type is known to be a screen.
 */
#include "ui/MenuHost.h"

#include <set>

#include "core/Log.h"
#include "ui/Menu.h"

TMenuHost& MenuHost() {
  static TMenuHost host;
  return host;
}

void ResetMenuHost() { MenuHost() = TMenuHost(); }

int ActivateMenuScreen(std::string_view className) {
  const TTypeId* type = TTypeId::ForName(className);
  ObjectRef made = type && type->IsType(TMenuScreen::StaticType()) ? type->Create() : nullptr;
  auto screen = std::dynamic_pointer_cast<TMenuScreen>(made);
  if (!screen) {
    // Remembers names so a repeated request logs just once.
    static std::set<std::string> told;
    if (told.insert(std::string(className)).second) Log(std::string(className) + " is not part of this build.", 2);
    return 0;
  }
  screen->Activate(0);
  return 1;
}
