// The modal menu dialogs: the message box with a row of choices, the
// key-capture dialog and the text-entry dialog. A dialog is an element
// outside every screen's list, shown over the active screen (which is
// frozen meanwhile); the opening screen keeps its reference and reads the
// outcome when EVENT_MENUDIALOGCLOSED arrives with the dialog as source,
// 400 ms after the close:
//
//   _quitBox = TMessageBoxMenuDialog::Create("Quit?", "Quit", {"Yes", "No"}, 0);
//   ...in ProcessEvent: if (EventID() == EVENT_MENUDIALOGCLOSED && EventFrom(_quitBox.get()))
//                         if (_quitBox->SelectedIndex == 0) ...
#pragma once

#include <string>
#include <vector>

#include "ui/MenuElements.h"

class TMessageBoxMenuDialog : public TMenuElement {
  RF_CLASS(TMessageBoxMenuDialog, TMenuElement)
 public:
  TMessageBoxMenuDialog();
  ImageRef BorderImage;              // nine-slice frame of the box
  std::vector<std::string> Choices;  // buttons along the bottom
  std::string Text;                  // the message, word-wrapped
  std::string Title;                 // kept, not drawn
  int32_t SelectedIndex = 0;         // the highlighted choice; read after the close
  int32_t CanClose = 1;              // "fire" closes only while 1

  // Draws extra gadgets inside the box; nothing here.
  virtual int RenderDialogGadgets(float fade, float x, float y, float w, float h) { return 0; }
  // Shows the dialog (TMenuScreen::ShowDialog).
  virtual int Show();
  // Shows a message box; no choices give "Ok"; style 1 the "box inactive"
  // frame, any other the "box active" one.
  static std::shared_ptr<TMessageBoxMenuDialog> Create(const std::string& text, const std::string& title,
                                                       std::vector<std::string> choices, int style);

  // The box grows with the fade; the cursor points at the selected choice.
  int Render(float fade, float x, float y, float w, float h) override;
  // "left"/"right" choose, "fire" closes.
  int Update(float fade, float x, float y, float w, float h) override;

 protected:
  // Whether Render aims the cursor at the selected choice.
  virtual bool CursorOnChoices() const { return true; }
  void Setup(const std::string& text, const std::string& title, std::vector<std::string> choices, int style);
};

class TMessageBoxKeyBindDialog : public TMessageBoxMenuDialog {
  RF_CLASS(TMessageBoxKeyBindDialog, TMessageBoxMenuDialog)
 public:
  int32_t Key = 0;  // the input code taken; 0 when none
  static std::shared_ptr<TMessageBoxKeyBindDialog> CreateKeyBindDialog(const std::string& text,
                                                                       const std::string& title);
  // Takes the highest input code held, closes, then the message-box update.
  int Update(float fade, float x, float y, float w, float h) override;
};

class TMessageBoxInputDialog : public TMessageBoxMenuDialog {
  RF_CLASS(TMessageBoxInputDialog, TMessageBoxMenuDialog)
 public:
  std::string Value;                           // the text entered
  std::shared_ptr<TTextBoxMenuElement> InputBox;  // made by Show
  int32_t SelectedGadget = 0;                  // 0 the text box, 1..n the choices
  static std::shared_ptr<TMessageBoxInputDialog> CreateInputDialog(const std::string& text,
                                                                   const std::string& title);
  int Show() override;
  int Update(float fade, float x, float y, float w, float h) override;
  int RenderDialogGadgets(float fade, float x, float y, float w, float h) override;
  int TakesText() const override { return InputBox && SelectedGadget == 0 ? 1 : 0; }

 protected:
  bool CursorOnChoices() const override { return SelectedGadget != 0; }
};
