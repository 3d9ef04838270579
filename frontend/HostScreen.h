// The host screen: collects a private server's settings, then
// StartLocalServer runs a second copy of the game program as the server
// (no shell: the program file itself, the switch handed over in
// "cfg/args.cfg"), waits for its "hosting server" line and joins it over the
// local host. Start menu auto-hosting and matchmaking call StartLocalServer
// after filling the settings themselves.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/Process.h"
#include "ui/Menu.h"
#include "ui/MenuElements.h"

class THostMenuScreen : public TMenuScreen {
  RF_CLASS(THostMenuScreen, TMenuScreen)
 public:
  static constexpr int SERVER_START_TIMEOUT = 120000;  // ms
  static constexpr int SERVER_POLL_INTERVAL = 5;        // ms

  THostMenuScreen();
  int ProcessEvent() override;
  int Update(float fade) override;
  // Always 0.
  static int StartLocalServer();

  std::shared_ptr<TTextBoxMenuElement> _nameBox, _portBox;
  std::shared_ptr<TComboMenuElement> _mapBox;
  std::shared_ptr<TTextBoxMenuElement> _passwordBox;
  std::shared_ptr<TCheckBoxMenuElement> _ffCheckbox, _advertiseCheckbox;
  std::shared_ptr<TButtonMenuElement> _backButton, _hostButton;
};

// The running local server, null when none was started.
extern ProcessRef ServerProcess;
// Ends ServerProcess when it still runs and forgets it.
void StopServerProcess();
// Once per client tick: reads what the hosted server writes (a full pipe
// would stall it) and, when it has ended, collects it and forgets it, so
// that no finished server lingers as a zombie process.
void CollectServerProcess();

// How StartLocalServer starts the child and waits (tests point the program
// at a staged installation and the wait at a fake clock).
// Test seam with a working default: empty members use the program's own.
struct TLocalServerHost {
  std::function<ProcessRef()> StartProcess;  // default: the program file, no arguments
  std::function<void()> Wait;                // default: services the window, sleeps 5 ms
};
TLocalServerHost& LocalServerHost();
