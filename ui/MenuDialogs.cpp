/*
 * Lays out, draws and updates the modal boxes, reading input by polling and leaving the outcome in
 * fields for the opener. The static creators allocate a dialog, fill it in and then show it.
 * Drawing derives the box from the screen size and calls a hook for extra gadgets before the row
 * of choices. The key-capture and text-entry updates do their own work first, then run the
 * message-box update, which handles choosing and closing.
 */
#include "ui/MenuDialogs.h"

#include <algorithm>
#include <cmath>

#include "core/GraphicsSetup.h"
#include "core/Input.h"
#include "ui/MenuDraw.h"

RF_REGISTER(TMessageBoxMenuDialog) {
  t.Field("BorderImage", &TMessageBoxMenuDialog::BorderImage);
  t.Field("Choices", &TMessageBoxMenuDialog::Choices);
  t.Field("Text", &TMessageBoxMenuDialog::Text);
  t.Field("Title", &TMessageBoxMenuDialog::Title);
  t.Field("SelectedIndex", &TMessageBoxMenuDialog::SelectedIndex);
  t.Field("CanClose", &TMessageBoxMenuDialog::CanClose);
}
RF_REGISTER(TMessageBoxKeyBindDialog) { t.Field("Key", &TMessageBoxKeyBindDialog::Key); }
RF_REGISTER(TMessageBoxInputDialog) {
  t.Field("Value", &TMessageBoxInputDialog::Value);
  t.Field("InputBox", &TMessageBoxInputDialog::InputBox);
  t.Field("SelectedGadget", &TMessageBoxInputDialog::SelectedGadget);
}

// ---------------------------------------------------------------- message box

TMessageBoxMenuDialog::TMessageBoxMenuDialog() : Choices{"Ok"} {}

void TMessageBoxMenuDialog::Setup(const std::string& text, const std::string& title,
                                  std::vector<std::string> choices, int style) {
  Text = text;
  Title = title;
  Choices = choices.empty() ? std::vector<std::string>{"Ok"} : std::move(choices);
  // The frame is fetched here once, not at drawing time, so a later change of the shared media
  // does not reach this dialog.
  BorderImage = style == 1 ? MenuMedia().BoxInactive : MenuMedia().BoxActive;
}

std::shared_ptr<TMessageBoxMenuDialog> TMessageBoxMenuDialog::Create(const std::string& text,
                                                                     const std::string& title,
                                                                     std::vector<std::string> choices, int style) {
  auto dialog = std::make_shared<TMessageBoxMenuDialog>();
  dialog->Setup(text, title, std::move(choices), style);
  dialog->Show();
  return dialog;
}

int TMessageBoxMenuDialog::Show() {
  // shared_from_this needs the dialog to be owned by a shared_ptr already, so Show cannot be
  // called from a constructor.
  return TMenuScreen::ShowDialog(std::static_pointer_cast<TMenuElement>(shared_from_this()));
}

// Ignores the rectangle passed in and centres the box from the screen size. At 800 x 600 with a
// short text the inner area is 533 x 240, so the full box is 549 x 256 at (125.5, 172); at fade
// 0.5 it is 274.5 x 128 at (262.75, 236). Longer text enlarges it.
int TMessageBoxMenuDialog::Render(float fade, float, float, float, float) {
  int gw = GraphicsWidth(), gh = GraphicsHeight();
  std::string wrapped = WordWrap(Text, int(float(gw) / 1.5f), MenuFont());
  float tw = float(std::max(MenuTextWidth(wrapped), int(float(gw) / 1.5f)));
  float th = float(std::max(MenuTextHeight(wrapped), int(float(gh) / 2.5f)));
  float bw = (tw + 16) * fade, bh = (th + 16) * fade;
  float bx = float(gw / 2) - bw / 2, by = float(gh / 2) - bh / 2;
  MenuSetColor(255, 255, 255);
  DrawBorderImage(BorderImage.get(), int(bx), int(by), int(bw), int(bh));
  MenuSetScale(fade, fade);
  MenuDrawText(wrapped, bx + 8, by + 8);
  MenuSetScale(1, 1);

  RenderDialogGadgets(fade, bx, by, bw, bh);

  if (Choices.empty()) return 0;
  int lh = MenuTextHeight(" ");
  int total = 0;
  for (const std::string& c : Choices) total += MenuTextWidth(c) + 40;
  // The last label's 40 pixels of spacing are taken off, and the rest is shared out in equal
  // slots: labels 30 and 20 wide give a total of 130, a row of 90 and starts 45 apart.
  int cw = int(fade * float(total - 40)), ch = int(fade * float(lh));
  float left = bx + bw / 2 - float(cw / 2);
  float cy = by + bh - float(ch) - 8;
  MenuSetScale(fade, fade);
  for (size_t j = 0; j < Choices.size(); ++j) {
    float cx = left + float(cw) / float(Choices.size()) * float(j);
    MenuDrawText(Choices[j], cx, cy);
    // The labels move while the box grows, so the cursor is aimed once they have settled.
    if (int(j) == SelectedIndex && fade >= 1 && CursorOnChoices()) TMenuScreen::MoveCursorTo(cx - 3, cy + float(ch / 2));
  }
  MenuSetScale(1, 1);
  return 0;
}

int TMessageBoxMenuDialog::Update(float fade, float, float, float, float) {
  if (fade < 1) return 0;
  int n = int(Choices.size());
  if (n > 1) {
    if (GUIBindedKeyHit("left")) {
      // Both directions wrap: with three choices, left from 0 gives 2 and right from 2 gives 0.
      SelectedIndex = SelectedIndex - 1 < 0 ? n - 1 : SelectedIndex - 1;
      PlayMenuSound(MenuMedia().ClickSound);
    } else if (GUIBindedKeyHit("right")) {
      SelectedIndex = SelectedIndex + 1 >= n ? 0 : SelectedIndex + 1;
      PlayMenuSound(MenuMedia().ClickSound);
    }
  }
  // The hit is asked for before CanClose is tested, so "fire" is still polled while closing is
  // barred.
  if (GUIBindedKeyHit("fire") && CanClose == 1) TMenuScreen::CloseDialog();
  return 0;
}

// ---------------------------------------------------------------- key capture

std::shared_ptr<TMessageBoxKeyBindDialog> TMessageBoxKeyBindDialog::CreateKeyBindDialog(const std::string& text,
                                                                                        const std::string& title) {
  auto dialog = std::make_shared<TMessageBoxKeyBindDialog>();
  dialog->Setup(text, title, {"Ok"}, 1);
  dialog->Show();
  // The key that opened the dialog is not its answer.
  FlushKeys();
  return dialog;
}

int TMessageBoxKeyBindDialog::Update(float fade, float x, float y, float w, float h) {
  if (fade >= 1) {
    // The absolute value lets an input with a negative state count too: -0.8 is taken, 0.5 exactly
    // is not.
    for (int code = 0; code < KEY_CODE_COUNT; ++code)
      if (std::fabs(GetKeyState(code)) > 0.5f) Key = code;
    // The close of the message-box update below, when the key is also
    // "fire", finds no active dialog and leaves this close alone.
    if (Key != 0) TMenuScreen::CloseDialog();
  }
  return TMessageBoxMenuDialog::Update(fade, x, y, w, h);
}

// ---------------------------------------------------------------- text entry

std::shared_ptr<TMessageBoxInputDialog> TMessageBoxInputDialog::CreateInputDialog(const std::string& text,
                                                                                  const std::string& title) {
  auto dialog = std::make_shared<TMessageBoxInputDialog>();
  dialog->Setup(text, title, {"Ok", "Cancel"}, 1);
  dialog->Show();
  FlushKeys();
  return dialog;
}

int TMessageBoxInputDialog::Show() {
  // With no parent screen the box is in no Elements list, so this dialog has to update and draw it
  // itself. Its size stays zero until RenderDialogGadgets sets it.
  InputBox = TTextBoxMenuElement::Create(0, 0, 0, 0, nullptr);
  InputBox->StripSpecial = 1;
  // Enter would move the focus of the screen underneath.
  InputBox->ShiftFocusOnEnter = 0;
  return TMessageBoxMenuDialog::Show();
}

int TMessageBoxInputDialog::Update(float fade, float x, float y, float w, float h) {
  if (!InputBox) return TMessageBoxMenuDialog::Update(fade, x, y, w, h);
  if (SelectedGadget == 0) {
    // The text box is lent the static focus for its update, with a fade of 1 so that Ready holds
    // for it; restoring the old element keeps the focus of the screen underneath.
    MenuElementRef previous = TMenuScreen::FocusedElement;
    TMenuScreen::FocusedElement = InputBox;
    InputBox->Update(1.0f, InputBox->X, InputBox->Y, InputBox->Width, InputBox->Height);
    TMenuScreen::FocusedElement = previous;
  }
  // The gadgets form a ring of n + 1 places. With "Ok" and "Cancel", down goes 0, 1, 2, 0, and up
  // from the text box lands on 2, "Cancel".
  int n = int(Choices.size());
  // Every action is asked each tick, so that none of them waits to be armed.
  bool back = GUIBindedKeyHit("up") != 0, left = GUIBindedKeyHit("left") != 0;
  bool on = GUIBindedKeyHit("down") != 0, right = GUIBindedKeyHit("right") != 0;
  if (back || left) {
    SelectedGadget = SelectedGadget - 1 < 0 ? n : SelectedGadget - 1;
  } else if (on || right) {
    SelectedGadget = SelectedGadget + 1 > n ? 0 : SelectedGadget + 1;
  }
  SelectedIndex = std::max(0, SelectedGadget - 1);
  // Set before the message-box update, which reads it: "fire" must not close the dialog while the
  // text box is selected, where SelectedIndex is 0 just as for the first choice.
  CanClose = SelectedGadget > 0 ? 1 : 0;
  TMessageBoxMenuDialog::Update(fade, x, y, w, h);
  // The message box's own "left"/"right" must not move the choice away from the gadget.
  SelectedIndex = std::max(0, SelectedGadget - 1);
  if (SelectedGadget == 0) InputBox->Focus();
  // Copied after the message-box update, so Value is current even on the tick that closes the
  // dialog.
  Value = InputBox->Text;
  return 0;
}

int TMessageBoxInputDialog::RenderDialogGadgets(float fade, float x, float y, float w, float h) {
  if (!InputBox) return 0;
  // This rectangle is also what Update passes to the text box, so it works with the one last
  // drawn. A full box of 549 x 256 at (125.5, 172) puts it at (145.5, 292), 509 x 16.
  InputBox->X = x + 20;
  InputBox->Y = y + h / 2 - 8;
  InputBox->Width = w - 40;
  InputBox->Height = fade * 16;
  // Early in the fade a box 40 pixels wide or less leaves no room; returning here comes before the
  // focus is swapped, so there is nothing to restore.
  if (InputBox->Width <= 0 || InputBox->Height <= 0) return 0;
  MenuElementRef previous = TMenuScreen::FocusedElement;
  if (SelectedGadget == 0) TMenuScreen::FocusedElement = InputBox;
  InputBox->Render(1.0f, InputBox->X, InputBox->Y, InputBox->Width, InputBox->Height);
  TMenuScreen::FocusedElement = previous;
  return 0;
}
