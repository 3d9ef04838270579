// The updater's needs of the menus (net/Update.h): its message box is the
// menus' own. The program installs one TMenuUpdaterHost at start-up.
#pragma once

#include "net/Update.h"

class TMenuUpdaterHost : public TUpdaterHost {
 public:
  // A TMessageBoxMenuDialog with an empty title and its single default
  // choice; the box reports closing once that dialog is no longer active.
  std::shared_ptr<IUpdaterMessageBox> ShowMessage(const std::string& text) override;
};
