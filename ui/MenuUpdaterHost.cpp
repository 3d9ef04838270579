/*
 * Shows updater messages in the menus' own dialog and reports closing by comparing that dialog
 * with the active one, so replacing it by another also counts.
 */
#include "ui/MenuUpdaterHost.h"

#include "ui/Menu.h"
#include "ui/MenuDialogs.h"

namespace {

class TMenuUpdaterBox : public IUpdaterMessageBox {
 public:
  explicit TMenuUpdaterBox(MenuElementRef box) : _box(std::move(box)) {}
  int Closing() override { return TMenuScreen::ActiveDialog != _box ? 1 : 0; }

 private:
  MenuElementRef _box;
};

}  // namespace

std::shared_ptr<IUpdaterMessageBox> TMenuUpdaterHost::ShowMessage(const std::string& text) {
  return std::make_shared<TMenuUpdaterBox>(TMessageBoxMenuDialog::Create(text, "", {}, 0));
}
