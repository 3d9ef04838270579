/*
 * Implements a tree of on-screen controls, from windows and buttons to ready-made dialogs, whose
 * live members sit in one global list. A control's children are found by searching that list for a
 * matching Parent, so list order is also update and paint order. TGUIManager::Update turns the
 * mouse button into press and release edges, then walks the visible, enabled controls from the
 * parentless ones down, handing each its absolute position. TGUIManager::Render makes a similar
 * walk to draw, so hit tests and drawing have to compute the same rectangles. Dispose takes a
 * control and its descendants off the list, while the dialogs are plain holders around a window
 * and its controls.
 */
#include "ui/GUI.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "core/GraphicsSetup.h"
#include "core/Input.h"
#include "core/Log.h"
#include "platform/Clock.h"
#include "ui/Menu.h"
#include "ui/MenuDraw.h"

RF_REGISTER(TControl) {
  t.Field("Parent", &TControl::Parent);
  t.Field("X", &TControl::X);
  t.Field("Y", &TControl::Y);
  t.Field("Width", &TControl::Width);
  t.Field("Height", &TControl::Height);
  t.Field("IsVisible", &TControl::IsVisible);
  t.Field("IsEnabled", &TControl::IsEnabled);
  t.Field("Alpha", &TControl::Alpha);
  t.Field("Red", &TControl::Red);
  t.Field("Green", &TControl::Green);
  t.Field("Blue", &TControl::Blue);
  t.Field("MetaData", &TControl::MetaData);
}
// The registered name differs from the C++ class name here, so a lookup by name has to ask for
// TWindow.
RF_REGISTER_AS(TGUIWindow, "TWindow") {
  t.Field("Title", &TGUIWindow::Title);
  t.Field("Closed", &TGUIWindow::Closed);
  t.Field("CanClose", &TGUIWindow::CanClose);
  t.Field("CloseToggleVisible", &TGUIWindow::CloseToggleVisible);
  t.Field("CloseToggleFakeVisible", &TGUIWindow::CloseToggleFakeVisible);
  t.Field("FakeInvisible", &TGUIWindow::FakeInvisible);
}
RF_REGISTER(TLabel) { t.Field("Text", &TLabel::Text); }
RF_REGISTER(TButton) {
  t.Field("Text", &TButton::Text);
  t.Field("State", &TButton::State);
  t.Field("Style", &TButton::Style);
}
RF_REGISTER(TPanel) {
  t.Field("Style", &TPanel::Style);
  t.Field("BackgroundImage", &TPanel::BackgroundImage);
}
RF_REGISTER(TProgressBar) { t.Field("Value", &TProgressBar::Value); }
RF_REGISTER(TScrollbar) {
  t.Field("Style", &TScrollbar::Style);
  t.Field("MaximumValue", &TScrollbar::MaximumValue);
  t.Field("MinimumValue", &TScrollbar::MinimumValue);
  t.Field("Value", &TScrollbar::Value);
  t.Field("SmallStep", &TScrollbar::SmallStep);
  t.Field("LargeStep", &TScrollbar::LargeStep);
}
RF_REGISTER(TTextBox) {
  t.Field("Style", &TTextBox::Style);
  t.Field("Text", &TTextBox::Text);
  t.Field("MaxLength", &TTextBox::MaxLength);
}
RF_REGISTER(TTextScrollBox) {
  t.Field("Offset", &TTextScrollBox::Offset);
  t.Field("OffsetIncrement", &TTextScrollBox::OffsetIncrement);
  t.Field("Text", &TTextScrollBox::Text);
}
RF_REGISTER(TListViewHeader) {
  t.Field("Text", &TListViewHeader::Text);
  t.Field("Width", &TListViewHeader::Width);
}
RF_REGISTER(TListViewItem) {
  t.Field("Text", &TListViewItem::Text);
  t.Field("MetaData", &TListViewItem::MetaData);
}
RF_REGISTER(TListView) {
  t.Field("SelectedIndex", &TListView::SelectedIndex);
  t.Field("DoNotSetScroll", &TListView::DoNotSetScroll);
}
RF_REGISTER(TTabberPage) {
  t.Field("Text", &TTabberPage::Text);
  t.Field("Panel", &TTabberPage::Panel);
}
RF_REGISTER(TTabber) { t.Field("SelectedIndex", &TTabber::SelectedIndex); }
RF_REGISTER(TComboBox) {
  t.Field("Items", &TComboBox::Items);
  t.Field("SelectedIndex", &TComboBox::SelectedIndex);
  t.Field("Text", &TComboBox::Text);
}
RF_REGISTER(TSlider) {
  t.Field("MinimumValue", &TSlider::MinimumValue);
  t.Field("MaximumValue", &TSlider::MaximumValue);
  t.Field("TickSpacing", &TSlider::TickSpacing);
  t.Field("Value", &TSlider::Value);
  t.Field("MinimumLabel", &TSlider::MinimumLabel);
  t.Field("MaximumLabel", &TSlider::MaximumLabel);
}
RF_REGISTER(TMessageBox) {
  t.Field("ReturnState", &TMessageBox::ReturnState);
  t.Field("Closed", &TMessageBox::Closed);
}
RF_REGISTER(TProgressBox) {}
RF_REGISTER(TInputBox) {}

// ---------------------------------------------------------------- media and drawing

namespace {

// The toolkit's pictures under "pak::Bin\Graphics\GUI\", cut into cells,
// loaded on first use (null, logged by the loader, when missing).
TImage* GuiImage(const char* location, int cellW, int cellH) {
  // The key is the location alone, so the cell size of the first call for a path stays in force. A
  // null result is stored as well, which means a missing picture is tried once and not on every
  // frame. The cache owns the images and callers get a borrowed pointer.
  static std::map<std::string, ImageRef> cache;
  auto it = cache.find(location);
  if (it == cache.end()) it = cache.emplace(location, LoadAnimImage(location, cellW, cellH, 1, 1, -1)).first;
  return it->second.get();
}

TImage* WindowBorder() { return GuiImage("pak::Bin\\Graphics\\GUI\\Window\\Border.png", 7, 7); }
TImage* WindowClose() { return GuiImage("pak::Bin\\Graphics\\GUI\\Window\\Close.png", 10, 10); }
TImage* ButtonBorder() { return GuiImage("pak::Bin\\Graphics\\GUI\\Button\\Border.png", 4, 4); }
TImage* ButtonPressed() { return GuiImage("pak::Bin\\Graphics\\GUI\\Button\\Border_Pressed.png", 4, 4); }
TImage* ButtonCheck() { return GuiImage("pak::Bin\\Graphics\\GUI\\Button\\Check.png", 10, 10); }
TImage* ButtonRadio() { return GuiImage("pak::Bin\\Graphics\\GUI\\Button\\Radio.png", 10, 10); }
TImage* PanelBorder() { return GuiImage("pak::Bin\\Graphics\\GUI\\Panel\\Border.png", 4, 4); }
TImage* ScrollBorder() { return GuiImage("pak::Bin\\Graphics\\GUI\\Scrollbar\\Border.png", 4, 4); }
TImage* ScrollBar() { return GuiImage("pak::Bin\\Graphics\\GUI\\Scrollbar\\Bar_Border.png", 4, 4); }
TImage* ScrollButton() { return GuiImage("pak::Bin\\Graphics\\GUI\\Scrollbar\\Button_Background.png", 4, 4); }
TImage* ScrollButtonPressed() {
  return GuiImage("pak::Bin\\Graphics\\GUI\\Scrollbar\\Button_Background_Pressed.png", 4, 4);
}
TImage* ScrollArrows() { return GuiImage("pak::Bin\\Graphics\\GUI\\Scrollbar\\Button.png", 8, 8); }
TImage* TextBoxBorder() { return GuiImage("pak::Bin\\Graphics\\GUI\\Textbox\\Border.png", 4, 4); }
TImage* ListBorder() { return GuiImage("pak::Bin\\Graphics\\GUI\\ListView\\Border.png", 4, 4); }
TImage* ListHeader() { return GuiImage("pak::Bin\\Graphics\\GUI\\ListView\\Header_Border.png", 4, 4); }
TImage* ListSelection() { return GuiImage("pak::Bin\\Graphics\\GUI\\ListView\\Selection_Border.png", 4, 4); }
TImage* TabberBorder() { return GuiImage("pak::Bin\\Graphics\\GUI\\Tabber\\Border.png", 4, 4); }
TImage* TabBorder() { return GuiImage("pak::Bin\\Graphics\\GUI\\Tabber\\tab_Border.png", 4, 4); }
TImage* ComboBorder() { return GuiImage("pak::Bin\\Graphics\\GUI\\ComboBox\\Border.png", 4, 4); }
TImage* ComboIcon() { return GuiImage("pak::Bin\\Graphics\\GUI\\ComboBox\\Icon.png", 8, 8); }
TImage* SliderTrack() { return GuiImage("pak::Bin\\Graphics\\GUI\\Slider\\Border.png", 2, 2); }
TImage* SliderBar() { return GuiImage("pak::Bin\\Graphics\\GUI\\Slider\\Bar_Border.png", 2, 2); }

// Lists use a smaller font of their own. The tried flag keeps a failed load from being repeated on
// each call; after a failure the control font is used, and that may itself be null, so callers
// still have to test the result.
TBitmapFont* ListFont() {
  static FontRef font;
  static bool tried = false;
  if (!tried) {
    tried = true;
    font = LoadFont("pak::Bin\\Fonts\\GUI\\small.ini");
  }
  return font ? font.get() : TGUIManager::ControlFont.get();
}

TBitmapFont* Font() { return TGUIManager::ControlFont.get(); }
// The fallback of 12 keeps title bars and rows at a usable height without a font, and keeps the
// divisions by line height in the text box away from zero.
int LineHeight(TBitmapFont* font) { return font ? font->LineHeight() : 12; }

// The control's tint and alpha.
void Tint(const TControl& c) {
  MenuSetColor(c.Red, c.Green, c.Blue);
  SetAlpha(c.Alpha);
}

// Colour and alpha persist from one draw call to the next, so a Render that tints goes back to
// white and opaque before its children draw. Without this a parent's tint would spill onto them.
void Plain() {
  MenuSetColor(255, 255, 255);
  SetAlpha(1.0f);
}

// Positions and sizes lose their fraction here: an x of 10.7 is drawn at 10.
void Frame(TImage* image, float x, float y, float w, float h) {
  DrawBorderImage(image, int(x), int(y), int(w), int(h));
}

// Text without markup: typed and listed text shows brackets as they are.
void PlainText(TBitmapFont* font, const std::string& text, float x, float y) {
  if (font) font->DrawText(text, x, y, 0);
}
int TextW(TBitmapFont* font, const std::string& text) { return font ? font->TextWidth(text, 0) : 0; }

// The left and top edges count as inside, the right and bottom edges do not. With x 10 and w 5 the
// whole pixels 10 to 14 match, so two adjoining rectangles cannot both claim the same point.
bool In(float px, float py, float x, float y, float w, float h) { return px >= x && py >= y && px < x + w && py < y + h; }

}  // namespace

// ---------------------------------------------------------------- manager

std::vector<ControlRef>& TGUIManager::Controls() {
  // Being local to the function, the list is built on first use and does not depend on the order
  // in which globals are set up. Its references keep controls alive until Dispose or Reset drops
  // them.
  static std::vector<ControlRef> controls;
  return controls;
}

int TGUIManager::PointerX() { return MouseX(); }
int TGUIManager::PointerY() { return MouseY(); }
bool TGUIManager::ButtonDown() { return KeyDown(1) != 0; }
bool TGUIManager::ButtonHit() { return _buttonHit; }
bool TGUIManager::ButtonReleased() { return _buttonReleased; }

int TGUIManager::Update() {
  // Controls are laid out in the menu window's size, so that size is set for the walk and the
  // game's size is put back at the end for whatever runs next.
  EmulateResolution(MenuWindowWidth(), MenuWindowHeight(), 0);
  bool down = ButtonDown();
  // Both edges compare this call with the previous one. Button states up, down, down, up give a
  // hit on the second call and a release on the fourth. Each edge lasts for one call, so an extra
  // Update in the same frame uses it up.
  _buttonHit = down && !_buttonWasDown;
  _buttonReleased = !down && _buttonWasDown;
  _buttonWasDown = down;
  // The walk runs over a copy because an Update may create or dispose controls, which changes the
  // real list and would invalidate its iterators. The copy also keeps each control alive during
  // the walk, and the Disposed test skips those removed earlier in the same pass.
  for (const ControlRef& c : std::vector<ControlRef>(Controls()))
    if (!c->Parent && !c->Disposed && c->IsVisible == 1 && c->IsEnabled == 1) c->Update(c->X, c->Y);
  EmulateResolution(MenuGameWidth(), MenuGameHeight(), 0);
  return 0;
}

int TGUIManager::Render() {
  EmulateResolution(MenuWindowWidth(), MenuWindowHeight(), 0);
  LoadMedia();
  // IsEnabled is not tested here, so a disabled control is still drawn although it gets no Update.
  for (const ControlRef& c : std::vector<ControlRef>(Controls()))
    if (!c->Parent && !c->Disposed && c->IsVisible == 1) c->Render(c->X, c->Y);
  Plain();
  MenuSetScale(1, 1);
  EmulateResolution(MenuGameWidth(), MenuGameHeight(), 0);
  return 0;
}

int TGUIManager::LoadMedia() {
  if (MediaLoaded) return 0;
  // Set before loading, so a missing cursor picture is not looked for again on every Render. Reset
  // clears the flag and so allows another load.
  MediaLoaded = 1;
  PointerImage = LoadImage("pak::Bin\\Graphics\\GUI\\cursor.png", -1);
  // The handle moves to the middle of the picture: a 32 by 32 cursor gets the handle 16, 16.
  if (PointerImage) SetImageHandle(PointerImage.get(), float(PointerImage->Width) / 2, float(PointerImage->Height) / 2);
  return 0;
}

void TGUIManager::Reset() {
  // The controls are flagged without calling their Dispose, so overrides such as the window's do
  // not run; that is why the modal window is cleared by hand below. References held elsewhere can
  // still see that their control is finished.
  for (const ControlRef& c : std::vector<ControlRef>(Controls())) c->Disposed = 1;
  Controls().clear();
  ModalWindow = nullptr;
  ControlFont = nullptr;
  PointerImage = nullptr;
  MediaLoaded = 0;
  // Forgetting the button state means that a button held during the reset counts as a fresh press
  // in the next Update.
  _buttonWasDown = _buttonReleased = _buttonHit = false;
}

// ---------------------------------------------------------------- control

int TControl::Initialize() {
  // shared_from_this needs an object that a shared_ptr already owns, so this cannot run from a
  // constructor. Appending puts newer siblings later in the walk, and they are therefore painted
  // over older ones.
  TGUIManager::Controls().push_back(std::static_pointer_cast<TControl>(shared_from_this()));
  // The first control brings in the font. If loading fails the pointer stays null and the next
  // control tries again.
  if (!TGUIManager::ControlFont) TGUIManager::ControlFont = LoadFont("pak::Bin\\Fonts\\GUI\\control.ini");
  return 0;
}

// Builds a fresh vector by scanning the whole control list, so the result stays valid when the
// list changes afterwards. The cost grows with the total number of controls, not with the number
// of children.
std::vector<ControlRef> TControl::Children() const {
  std::vector<ControlRef> out;
  for (const ControlRef& c : TGUIManager::Controls())
    if (c->Parent.get() == this) out.push_back(c);
  return out;
}

void TControl::AbsolutePosition(float& x, float& y) const {
  x = X, y = Y;
  // Climbs the parents and adds the same content offset that Update and Render add on the way
  // down; the two must agree. A child at Y 10 in a top-level parent at Y 100 with an offset of 27
  // ends at 137. The control's own offset is left out because it applies to its children.
  for (const TControl* p = Parent.get(); p; p = p->Parent.get()) {
    x += p->X;
    y += p->Y + p->ContentOffsetY();
  }
}

// The x and y passed in are the absolute corner handed down by the walk, not the members X and Y,
// which are relative to the parent.
bool TControl::Inside(float x, float y, float px, float py) const {
  return In(px, py, x, y, float(Width), float(Height));
}

int TControl::Update(float x, float y) { return UpdateChildren(x, y + ContentOffsetY()); }

int TControl::UpdateChildren(float x, float y) {
  // Children() returns a snapshot, so a child may dispose itself or a sibling during the loop. The
  // Disposed test then skips a sibling that was removed before its turn.
  for (const ControlRef& c : Children())
    if (!c->Disposed && c->IsVisible == 1 && c->IsEnabled == 1) c->Update(x + c->X, y + c->Y);
  return 0;
}

int TControl::Render(float x, float y) { return RenderChildren(x, y + ContentOffsetY()); }

int TControl::RenderChildren(float x, float y) {
  for (const ControlRef& c : Children())
    if (!c->Disposed && c->IsVisible == 1) c->Render(x + c->X, y + c->Y);
  return 0;
}

// The children are gathered into a local vector before this control leaves the list. That erase
// may drop the last reference to this object, so afterwards the code touches nothing but the local
// vector. The Disposed flag makes a second call do nothing.
int TControl::Dispose() {
  if (Disposed) return 0;
  std::vector<ControlRef> children = Children();
  Disposed = 1;
  auto& list = TGUIManager::Controls();
  list.erase(std::remove_if(list.begin(), list.end(), [this](const ControlRef& c) { return c.get() == this; }),
             list.end());
  for (const ControlRef& c : children) c->Dispose();
  return 0;
}

// ---------------------------------------------------------------- window

std::shared_ptr<TGUIWindow> TGUIWindow::Create(float x, float y, float w, float h, const ControlRef& parent,
                                         const std::string& title) {
  auto c = Make<TGUIWindow>(x, y, w, h, parent);
  c->Title = title;
  return c;
}

// With the fallback line height of 12 this gives 27. Dialog code relies on it to work out a
// window's full height.
int TGUIWindow::TitleBarHeight() const { return LineHeight(Font()) + 15; }

void TGUIWindow::BeginModel() {
  // This Update runs before the window becomes modal and records the current button state. A
  // button that is already held is therefore not taken as a new press by the modal window's next
  // Update.
  TGUIManager::Update();
  TGUIManager::ModalWindow = std::static_pointer_cast<TGUIWindow>(shared_from_this());
}

int TGUIWindow::Update(float x, float y) {
  // While one window is modal, every other window returns before looking at the mouse, and its
  // children are not updated either. A window nested inside the modal one is stopped as well.
  // Controls that sit outside any window do not pass this test and keep working.
  if (TGUIManager::ModalWindow && TGUIManager::ModalWindow.get() != this) return 0;
  float px = float(TGUIManager::PointerX()), py = float(TGUIManager::PointerY());
  float tb = float(TitleBarHeight());
  float cw = float(ImageWidth(WindowClose())), ch = float(ImageHeight(WindowClose()));
  // The close box sits 6 pixels from the right edge, centred in the title bar. For a window 300
  // wide with a 10 pixel box it starts at x + 284. Render repeats the formula, so a change here
  // has to be made there too.
  float cx = x + float(Width) - cw - 6, cy = y + (tb - ch) / 2;
  if (TGUIManager::ButtonHit()) {
    // The close box lies within the title bar, so it is tested first; otherwise a click on it
    // would start a drag.
    if (CanClose == 1 && In(px, py, cx, cy, cw, ch)) {
      if (CloseToggleVisible == 1) {
        // In toggle mode the box folds the window down to its title bar and the next click unfolds
        // it, instead of closing.
        FakeInvisible = FakeInvisible == 1 ? 0 : 1;
      } else {
        // Closed is set before Dispose so that whoever still holds the window can see it is
        // finished. The return follows at once because dragging and child updates make no sense
        // for a disposed window.
        Closed = 1;
        Dispose();
        return 0;
      }
    } else if (In(px, py, x, y, float(Width), tb)) {
      _moving = 1;
      // Remembers where on the title bar the grip is, so the window does not jump its corner to
      // the pointer.
      _moveOffsetX = px - x;
      _moveOffsetY = py - y;
    }
  }
  if (_moving == 1) {
    // The drag follows the held button and not the title bar, so a fast pointer that leaves the
    // bar keeps hold of the window.
    if (TGUIManager::ButtonDown()) {
      float nx = px - _moveOffsetX, ny = py - _moveOffsetY;
      // X and Y are relative to the parent while x and nx are absolute, so the difference is added
      // instead of assigning nx. With X 20, x 120 and nx 130, X becomes 30. The local x and y move
      // along so that the children are updated at the new place in this same call.
      X += nx - x, Y += ny - y;
      x = nx, y = ny;
    } else {
      _moving = 0;
    }
  }
  _mouseDownLastFrame = TGUIManager::ButtonDown() ? 1 : 0;
  // The children of a folded window get neither Update nor Render, though their own visibility
  // flags stay as they were.
  if (FakeInvisible == 0) UpdateChildren(x, y + tb);
  return 0;
}

int TGUIWindow::Render(float x, float y) {
  float tb = float(TitleBarHeight());
  Tint(*this);
  Frame(WindowBorder(), x, y, float(Width), FakeInvisible == 1 ? tb : float(Height));
  Plain();
  TBitmapFont* font = Font();
  // The title is drawn with markup on, which the bold tags need; tags inside Title itself take
  // effect too.
  if (font) font->DrawText("[b]" + Title + "[/b]", x + 8, y + (tb - float(LineHeight(font))) / 2, 1);
  // In toggle mode the picture appears when CloseToggleFakeVisible is 1. Update does not read that
  // field, so the click area does not depend on it.
  bool closeBox = CanClose == 1 && (CloseToggleVisible == 0 || CloseToggleFakeVisible == 1);
  if (closeBox) {
    TImage* close = WindowClose();
    DrawImage(close, x + float(Width) - float(ImageWidth(close)) - 6, y + (tb - float(ImageHeight(close))) / 2, 0);
  }
  if (FakeInvisible == 0) RenderChildren(x, y + tb);
  return 0;
}

int TGUIWindow::Dispose() {
  // Modality has to end with the window, or every other window would go on returning early from
  // Update.
  if (TGUIManager::ModalWindow.get() == this) TGUIManager::ModalWindow = nullptr;
  return TControl::Dispose();
}

// ---------------------------------------------------------------- label, button, panel, progress bar

std::shared_ptr<TLabel> TLabel::Create(float x, float y, float w, float h, const ControlRef& parent,
                                       const std::string& text) {
  auto c = Make<TLabel>(x, y, w, h, parent);
  c->Text = text;
  return c;
}

// Red, Green and Blue are not applied: the text starts out white, takes the label's alpha and can
// change colour through markup. Width and Height do not limit it either, since nothing clips or
// wraps here.
int TLabel::Render(float x, float y) {
  MenuSetColor(255, 255, 255);
  SetAlpha(Alpha);
  if (Font()) Font()->DrawText(Text, x, y, 1);
  Plain();
  return RenderChildren(x, y);
}

std::shared_ptr<TButton> TButton::Create(float x, float y, float w, float h, const ControlRef& parent,
                                         const std::string& text, int style) {
  auto c = Make<TButton>(x, y, w, h, parent);
  c->Text = text;
  c->Style = style;
  return c;
}

int TButton::Update(float x, float y) {
  float px = float(TGUIManager::PointerX()), py = float(TGUIManager::PointerY());
  bool inside = Inside(x, y, px, py);
  bool hit = TGUIManager::ButtonHit() && inside;
  switch (Style) {
    case PUSH:
      // For a push button State is a pulse, cleared at the start of each Update and set to 1 in
      // the one where the click completes. Code that reads it has to do so before the next Update.
      State = 0;
      if (hit) _pressing = 1;
      // A click needs the press and the release inside the button. Pressing inside and letting go
      // outside ends the press without a click, and a release inside after a press elsewhere is
      // ignored because _pressing was never set.
      if (_pressing == 1 && !TGUIManager::ButtonDown()) {
        if (TGUIManager::ButtonReleased() && inside) State = 1;
        _pressing = 0;
      }
      // The handler runs while State is still 1, which TMessageBox::Poll depends on. It may
      // dispose the button's window: the walk that called this Update holds a reference, so the
      // button still exists for the lines below.
      if (State == 1 && OnClick) OnClick();
      break;
    case CHECKBOX:
      if (hit) State = State == 1 ? 0 : 1;
      break;
    case RADIO:
      if (hit) {
        State = 1;
        // Radio buttons with the same Parent form a group, and those without a parent form one
        // group together. Looping over the live list works because nothing in the loop adds or
        // removes a control.
        for (const ControlRef& c : TGUIManager::Controls()) {
          auto other = ObjectCast<TButton>(c);
          if (other && other.get() != this && other->Parent == Parent && other->Style == RADIO) other->State = 0;
        }
      }
      break;
  }
  return UpdateChildren(x, y);
}

int TButton::Render(float x, float y) {
  TBitmapFont* font = Font();
  int th = LineHeight(font);
  if (Style == PUSH) {
    Tint(*this);
    // The pressed picture follows _pressing, so the button keeps its pressed look while the held
    // pointer is dragged off it.
    Frame(_pressing == 1 ? ButtonPressed() : ButtonBorder(), x, y, float(Width), float(Height));
    Plain();
    // Centres with whole-number halves: a width of 80 and a text 21 pixels wide give 40 - 10, so
    // the text starts 30 pixels in.
    PlainText(font, Text, x + float(Width / 2 - TextW(font, Text) / 2), y + float(Height / 2 - th / 2));
  } else {
    TImage* box = Style == CHECKBOX ? ButtonCheck() : ButtonRadio();
    Tint(*this);
    // Cell 1 of the picture is the checked state and cell 0 the clear one.
    DrawImage(box, x, y + float(Height / 2 - ImageHeight(box) / 2), State == 1 ? 1 : 0);
    Plain();
    PlainText(font, Text, x + float(ImageWidth(box)) + 4, y + float(Height / 2 - th / 2));
  }
  return RenderChildren(x, y);
}

std::shared_ptr<TPanel> TPanel::Create(float x, float y, float w, float h, const ControlRef& parent, int style) {
  auto c = Make<TPanel>(x, y, w, h, parent);
  c->Style = style;
  return c;
}

int TPanel::Render(float x, float y) {
  Tint(*this);
  // Style 1 draws the frame; with another style the panel shows just its background image, if it
  // has one.
  if (Style == 1) Frame(PanelBorder(), x, y, float(Width), float(Height));
  if (BackgroundImage) DrawImageRect(BackgroundImage.get(), x, y, float(Width), float(Height), 0);
  Plain();
  // The hook runs after the panel's own picture and before its children, so what it paints lies
  // under the child controls.
  if (OnPaint) OnPaint(x, y, Width, Height, *this);
  return RenderChildren(x, y);
}

std::shared_ptr<TProgressBar> TProgressBar::Create(float x, float y, float w, float h, const ControlRef& parent) {
  return Make<TProgressBar>(x, y, w, h, parent);
}

int TProgressBar::Render(float x, float y) {
  Plain();
  Frame(PanelBorder(), x, y, float(Width), float(Height));
  Tint(*this);
  // The clamp applies to the drawing and leaves Value as set. At a Width of 104 the bar has 100
  // pixels inside the 2 pixel margins, so 0.5 fills 50.
  MenuDrawRect(x + 2, y + 2, float(Width - 4) * std::clamp(Value, 0.0f, 1.0f), float(Height - 4));
  Plain();
  if (OnPaint) OnPaint(x, y, Width, Height, *this);
  return RenderChildren(x, y);
}

// ---------------------------------------------------------------- scroll bar

std::shared_ptr<TScrollbar> TScrollbar::Create(float x, float y, float w, float h, const ControlRef& parent,
                                               int style) {
  auto c = Make<TScrollbar>(x, y, w, h, parent);
  c->Style = style;
  return c;
}

void TScrollbar::SetValue(float value) {
  // std::clamp requires its upper bound not to be below the lower one. If MaximumValue is less
  // than MinimumValue, the inner max makes both bounds equal and Value ends at MinimumValue.
  Value = std::clamp(value, MinimumValue, std::max(MinimumValue, MaximumValue));
}

// The length between the two end buttons, measured along the height for Style 1 and along the
// width otherwise. It stops at zero when the control is too short for both buttons.
float TScrollbar::TrackLength() const {
  return std::max(0.0f, float(Style == 1 ? Height : Width) - 2 * BUTTON_SIZE);
}

float TScrollbar::BarLength() const {
  float range = MaximumValue - MinimumValue;
  float track = TrackLength();
  // The bar shrinks as the range grows: a track of 200 and a range of 4 give 50. BUTTON_SIZE is
  // the lower limit so that a long range still leaves something to grab, and the track is the
  // final upper limit, so the bar cannot overrun it.
  float bar = range > 0 ? track / range : track;
  return std::min(track, std::max(float(BUTTON_SIZE), bar));
}

// Gives the bar's start measured from the control's own edge, with the first button included. The
// bar travels over the track less its own length, so at MaximumValue its far end touches the
// second button. An empty range keeps it at the start.
float TScrollbar::BarPosition() const {
  float range = MaximumValue - MinimumValue;
  float t = range > 0 ? (Value - MinimumValue) / range : 0;
  return BUTTON_SIZE + (TrackLength() - BarLength()) * std::clamp(t, 0.0f, 1.0f);
}

int TScrollbar::Update(float x, float y) {
  float px = float(TGUIManager::PointerX()), py = float(TGUIManager::PointerY());
  // Working with one distance along the scroll direction lets the same tests serve both
  // orientations.
  float along = Style == 1 ? py - y : px - x;
  float length = float(Style == 1 ? Height : Width);
  int now = MilliSecs();
  if (TGUIManager::ButtonHit() && Inside(x, y, px, py)) {
    if (along < BUTTON_SIZE) {
      _buttonUpPressed = 1;
      SetValue(Value - SmallStep);
    } else if (along >= length - BUTTON_SIZE) {
      _buttonDownPressed = 1;
      SetValue(Value + SmallStep);
    } else if (along >= BarPosition() && along < BarPosition() + BarLength()) {
      _movingBar = 1;
      // Stores how far into the bar the pointer took hold. The bar's own offset goes into
      // whichever axis it moves along, and dragging undoes the same sum.
      _moveBarX = px - x - (Style == 1 ? 0 : BarPosition());
      _moveBarY = py - y - (Style == 1 ? BarPosition() : 0);
    } else {
      // A click beside the bar pages once immediately and remembers the direction; while the
      // button stays down, the timed branch below repeats it.
      _changingLarge = along < BarPosition() ? -1 : 1;
      SetValue(Value + float(_changingLarge) * LargeStep);
      _largeChangeTimer = now;
    }
  }
  if (TGUIManager::ButtonDown()) {
    if (_movingBar == 1) {
      // This is where the bar's start should now be, and the next lines invert BarPosition. A
      // start halfway along the free travel gives t 0.5 and so the middle of the range. With no
      // free travel t is 0, which avoids a division by zero.
      float pos = Style == 1 ? py - y - _moveBarY : px - x - _moveBarX;
      float span = TrackLength() - BarLength();
      float t = span > 0 ? (pos - BUTTON_SIZE) / span : 0;
      SetValue(MinimumValue + std::clamp(t, 0.0f, 1.0f) * (MaximumValue - MinimumValue));
    } else if (_changingLarge != 0 && now - _largeChangeTimer >= LARGE_CHANGE_INTERVAL) {
      // Pages on toward the pointer until the bar reaches it.
      bool before = along < BarPosition(), after = along >= BarPosition() + BarLength();
      // Paging keeps its first direction. If the pointer moves to the other side of the bar the
      // steps stop instead of turning round.
      if ((_changingLarge < 0 && before) || (_changingLarge > 0 && after))
        SetValue(Value + float(_changingLarge) * LargeStep);
      _largeChangeTimer = now;
    }
  } else {
    // Letting go anywhere ends the drag, the paging and the pressed look of both end buttons.
    _buttonUpPressed = _buttonDownPressed = _movingBar = _changingLarge = 0;
  }
  return UpdateChildren(x, y);
}

int TScrollbar::Render(float x, float y) {
  Tint(*this);
  Frame(ScrollBorder(), x, y, float(Width), float(Height));
  float b = BUTTON_SIZE;
  bool vertical = Style == 1;
  // The first button sits at x, y and the second at ex, ey, which is the bottom for a vertical bar
  // and the right end for a horizontal one.
  float ex = vertical ? x : x + float(Width) - b, ey = vertical ? y + float(Height) - b : y;
  float bw = vertical ? float(Width) : b, bh = vertical ? b : float(Height);
  Frame(_buttonUpPressed ? ScrollButtonPressed() : ScrollButton(), x, y, bw, bh);
  Frame(_buttonDownPressed ? ScrollButtonPressed() : ScrollButton(), ex, ey, bw, bh);
  TImage* arrows = ScrollArrows();
  float ax = float(ImageWidth(arrows)) / 2, ay = float(ImageHeight(arrows)) / 2;
  // Arrow cells 0 and 1 belong to the vertical bar, cells 2 and 3 to the horizontal one, with the
  // start button's arrow first in each pair.
  DrawImage(arrows, x + bw / 2 - ax, y + bh / 2 - ay, vertical ? 0 : 2);
  DrawImage(arrows, ex + bw / 2 - ax, ey + bh / 2 - ay, vertical ? 1 : 3);
  if (vertical) Frame(ScrollBar(), x, y + BarPosition(), float(Width), BarLength());
  else Frame(ScrollBar(), x + BarPosition(), y, BarLength(), float(Height));
  Plain();
  return RenderChildren(x, y);
}

// ---------------------------------------------------------------- text box

std::shared_ptr<TTextBox> TTextBox::Create(float x, float y, float w, float h, const ControlRef& parent) {
  auto c = Make<TTextBox>(x, y, w, h, parent);
  c->_carrotTimer = MilliSecs();
  return c;
}

// Adds up glyph widths to the caret, relative to the start of the text and without border or
// scroll. For "ab", a line break and "cd", position 4 gives the width of "c" on the second line.
// Each byte counts as one character, and the unsigned cast keeps bytes above 127 from becoming
// negative glyph numbers.
void TTextBox::CaretPosition(float& x, float& y) const {
  TBitmapFont* font = Font();
  x = y = 0;
  for (int i = 0; i < _carrotPosition && size_t(i) < Text.size(); ++i) {
    if (Text[size_t(i)] == '\n') {
      x = 0;
      y += float(LineHeight(font));
    } else {
      x += float(font ? font->GlyphWidth(static_cast<unsigned char>(Text[size_t(i)])) : 6);
    }
  }
}

// The reverse of CaretPosition: it turns a point in text coordinates into the nearest gap between
// characters. A point above the text counts as the first line, and one past the end of a line
// gives the position just before its line break or the end of the text.
int TTextBox::CharAtPosition(float x, float y) const {
  TBitmapFont* font = Font();
  int lh = LineHeight(font);
  int line = y < 0 ? 0 : int(y) / lh;
  // The start of the line the point is on (the last line when below the text).
  size_t start = 0;
  for (int l = 0; l < line; ++l) {
    size_t nl = Text.find('\n', start);
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  float cx = 0;
  size_t i = start;
  for (; i < Text.size() && Text[i] != '\n'; ++i) {
    float w = float(font ? font->GlyphWidth(static_cast<unsigned char>(Text[i])) : 6);
    // The middle of a glyph decides the side. With glyphs 10 wide, x 4 gives position 0 and x 5
    // gives position 1.
    if (x < cx + w / 2) break;
    cx += w;
  }
  return int(i);
}

void TTextBox::Activate(bool on) {
  // What was typed before the box took the keyboard is not its text.
  if (on && _active == 0)
    while (GetChar() != 0) {
    }
  _active = on ? 1 : 0;
  // Showing the caret and restarting its timer gives a full visible phase right after a click.
  _showCarrot = 1;
  _carrotTimer = MilliSecs();
}

void TTextBox::Type(int c) {
  // Backspace, code 8, is handled ahead of the length limit, so it still works in a full box. At
  // position 0 there is nothing before the caret and it does nothing.
  if (c == 8) {
    if (_carrotPosition > 0) {
      Text.erase(size_t(_carrotPosition - 1), 1);
      --_carrotPosition;
    }
    return;
  }
  if (c == 13) {
    // Enter adds a line break in Style 1 alone. It is stored as a single newline, which the caret
    // functions split lines on.
    if (Style != 1) return;
    c = '\n';
  } else if (c < 32 || c == 127) {
    return;  // Tab and Escape are keys, not text
  }
  // A negative MaxLength means no limit. The length is counted in bytes, and line breaks count
  // too.
  if (MaxLength >= 0 && int(Text.size()) >= MaxLength) return;
  // The insert requires _carrotPosition to lie between 0 and the size of Text; a larger position
  // would make std::string throw.
  Text.insert(size_t(_carrotPosition), 1, char(c));
  ++_carrotPosition;
}

void TTextBox::MoveCaret(int dx, int dy) {
  if (dx != 0) _carrotPosition = std::clamp(_carrotPosition + dx, 0, int(Text.size()));
  if (dy != 0 && Style == 1) {
    float cx, cy;
    // Up and down keep the horizontal pixel position and not the character count: a caret at x 30
    // lands in the gap nearest to x 30 on the new line.
    CaretPosition(cx, cy);
    float ny = cy + float(dy * LineHeight(Font()));
    if (ny < 0) return;
    // Below the last line the caret stays where it is.
    if (int(ny) / LineHeight(Font()) > int(std::count(Text.begin(), Text.end(), '\n'))) return;
    _carrotPosition = CharAtPosition(cx, ny);
  }
  _showCarrot = 1;
  _carrotTimer = MilliSecs();
}

int TTextBox::Update(float x, float y) {
  float px = float(TGUIManager::PointerX()), py = float(TGUIManager::PointerY());
  float b = float(_borderSize);
  // A press anywhere outside the box gives up the keyboard, so clicking another text box moves the
  // focus without either box knowing of the other.
  if (TGUIManager::ButtonHit()) {
    if (Inside(x, y, px, py)) {
      Activate(true);
      // Turns the screen point into text coordinates by removing the corner and border and adding
      // back the scroll. With the box at 100, a border of 2 and a scroll of 30, a click at 120
      // becomes 48.
      _carrotPosition = CharAtPosition(px - (x + b) + _scrollX, py - (y + b) + _scrollY);
    } else {
      Activate(false);
    }
  }
  if (_active == 1) {
    // Empties the character queue in one go, so several keys typed between two frames all arrive
    // in order. An inactive box leaves the queue alone.
    for (int c; (c = GetChar()) != 0;) Type(c);
    int now = MilliSecs();
    // Each row ties a key code to its held flag and direction, so one loop serves the four arrows:
    // 37 left, 39 right, 38 up and 40 down.
    struct TArrow {
      int code;
      int32_t* held;
      int dx, dy;
    } arrows[] = {{37, &_movingCarrotLeft, -1, 0},
                  {39, &_movingCarrotRight, 1, 0},
                  {38, &_movingCarrotUp, 0, -1},
                  {40, &_movingCarrotDown, 0, 1}};
    for (TArrow& a : arrows) {
      if (!KeyDown(a.code)) {
        *a.held = 0;
      } else if (*a.held == 0) {
        *a.held = 1;
        // The first frame of a press moves at once and later moves wait for the interval. The four
        // keys share this timer, so pressing a second arrow also puts off the next repeat of the
        // first.
        _movingCarrotTimer = now;
        MoveCaret(a.dx, a.dy);
      } else if (now - _movingCarrotTimer >= CARET_REPEAT_INTERVAL) {
        _movingCarrotTimer = now;
        MoveCaret(a.dx, a.dy);
      }
    }
    if (now - _carrotTimer >= _carrotBlinkDelay) {
      _showCarrot = _showCarrot == 1 ? 0 : 1;
      _carrotTimer = now;
    }
    // The caret stays in view.
    float cx, cy;
    CaretPosition(cx, cy);
    float vw = float(Width) - 2 * b, vh = float(Height) - 2 * b, lh = float(LineHeight(Font()));
    // Scrolls just far enough, leaving one pixel for the caret itself. With a view 100 wide and
    // the caret at 130, _scrollX becomes 31 and the caret is drawn at 99.
    if (cx - _scrollX > vw - 1) _scrollX = cx - vw + 1;
    if (cx < _scrollX) _scrollX = cx;
    if (cy + lh - _scrollY > vh) _scrollY = cy + lh - vh;
    // The tests for left and top come last, so when a line is taller than the view its top stays
    // visible.
    if (cy < _scrollY) _scrollY = cy;
  }
  return UpdateChildren(x, y);
}

int TTextBox::Render(float x, float y) {
  float b = float(_borderSize);
  Tint(*this);
  Frame(TextBoxBorder(), x, y, float(Width), float(Height));
  Plain();
  MenuClip(x + b, y + b, float(Width) - 2 * b, float(Height) - 2 * b);
  TBitmapFont* font = Font();
  PlainText(font, Text, x + b - _scrollX, y + b - _scrollY);
  if (_active == 1 && _showCarrot == 1) {
    float cx, cy;
    CaretPosition(cx, cy);
    MenuDrawRect(x + b - _scrollX + cx, y + b - _scrollY + cy, 1, float(LineHeight(font)));
  }
  // The clip has to be lifted before the hook and the children draw, or they would be cut to the
  // text area.
  MenuResetClip();
  if (OnRender) OnRender(x, y, *this);
  return RenderChildren(x, y);
}

// ---------------------------------------------------------------- scrolling text

std::shared_ptr<TTextScrollBox> TTextScrollBox::Create(float x, float y, float w, float h, const ControlRef& parent,
                                                       const std::string& text) {
  auto c = Make<TTextScrollBox>(x, y, w, h, parent);
  c->Text = text;
  return c;
}

int TTextScrollBox::Update(float x, float y) {
  // The step is per Update and not per second, so the scrolling speed follows the update rate.
  Offset += OffsetIncrement;
  int height = Font() ? Font()->TextHeight(Text, 1) : 0;
  // Once the text has left at the top it starts again below the bottom edge. With text 200 high in
  // a box of 100, an Offset of 201 turns into -100, which draws the text 100 pixels down. The
  // height is measured with markup on, as Render draws it.
  if (Offset > float(height)) Offset = -float(Height);
  return UpdateChildren(x, y);
}

int TTextScrollBox::Render(float x, float y) {
  float b = float(_borderSize);
  Tint(*this);
  Frame(TextBoxBorder(), x, y, float(Width), float(Height));
  Plain();
  MenuClip(x + b, y + b, float(Width) - 2 * b, float(Height) - 2 * b);
  if (Font()) Font()->DrawText(Text, x + b, y + b - Offset, 1);
  MenuResetClip();
  return RenderChildren(x, y);
}

// ---------------------------------------------------------------- list view

std::shared_ptr<TListView> TListView::Create(float x, float y, float w, float h, const ControlRef& parent) {
  auto c = Make<TListView>(x, y, w, h, parent);
  // The scroll bar is an ordinary child at the right edge, so the list's child walks update and
  // draw it. Its value is in pixels, which is why the steps are multiples of ROW_HEIGHT.
  c->_vScroll = TScrollbar::Create(w - TScrollbar::BUTTON_SIZE, 0, TScrollbar::BUTTON_SIZE, h, c, 1);
  c->_vScroll->SmallStep = ROW_HEIGHT;
  c->_vScroll->LargeStep = ROW_HEIGHT * 4;
  return c;
}

void TListView::AddHeader(const std::string& text, int width) {
  auto header = std::make_shared<TListViewHeader>();
  header->Text = text;
  header->Width = width;
  Headers.push_back(header);
}

std::shared_ptr<TListViewItem> TListView::AddItem(std::vector<std::string> text, ObjectRef metaData) {
  auto item = std::make_shared<TListViewItem>();
  item->Text = std::move(text);
  item->MetaData = std::move(metaData);
  Items.push_back(item);
  return item;
}

// Without headers the rows start right below the border.
int TListView::HeaderHeight() const { return Headers.empty() ? 0 : LineHeight(ListFont()) + 6; }

int TListView::Update(float x, float y) {
  // With DoNotSetScroll set, the scroll range is left for other code to manage.
  if (DoNotSetScroll == 0 && _vScroll) {
    _vScroll->MinimumValue = 0;
    // The range is the height of the rows less the control's height, plus one spare row, and it
    // stops at zero for a short list. Calling SetValue with the current value then pulls it back
    // in when rows were removed.
    _vScroll->MaximumValue = std::max(0.0f, float(int(Items.size()) * ROW_HEIGHT - Height + ROW_HEIGHT));
    _vScroll->SetValue(_vScroll->Value);
  }
  float px = float(TGUIManager::PointerX()), py = float(TGUIManager::PointerY());
  float top = y + float(_borderSize + HeaderHeight());
  float scroll = _vScroll ? _vScroll->Value : 0;
  // The scroll bar's column and the header strip are left out, so a click on either does not
  // select a row.
  if (TGUIManager::ButtonHit() && Inside(x, y, px, py) && px < x + float(Width - TScrollbar::BUTTON_SIZE) &&
      py >= top) {
    // Adding the scroll gives the distance from the first row. Scrolled by two rows, a click half
    // a row below top gives 2.5 and selects row 2. A click below the last row keeps the old
    // selection.
    int row = int((py - top + scroll) / ROW_HEIGHT);
    if (row >= 0 && row < int(Items.size())) SelectedIndex = row;
  }
  controlRenderX = x, controlRenderY = y;
  return UpdateChildren(x, y);
}

int TListView::Render(float x, float y) {
  TBitmapFont* font = ListFont();
  float b = float(_borderSize);
  float inner = float(Width - TScrollbar::BUTTON_SIZE) - 2 * b;
  Tint(*this);
  Frame(ListBorder(), x, y, float(Width), float(Height));
  Plain();
  float hx = x + b;
  for (const auto& header : Headers) {
    Frame(ListHeader(), hx, y + b, float(header->Width), float(HeaderHeight()));
    PlainText(font, header->Text, hx + 3, y + b + 3);
    hx += float(header->Width);
  }
  float top = y + b + float(HeaderHeight());
  float scroll = _vScroll ? _vScroll->Value : 0;
  MenuClip(x + b, top, inner, float(Height) - (top - y) - b);
  for (size_t i = 0; i < Items.size(); ++i) {
    float ry = top + float(int(i) * ROW_HEIGHT) - scroll;
    // Rows wholly outside the view are skipped, while those partly in view are drawn and cut by
    // the clip.
    if (ry + ROW_HEIGHT < top || ry > y + float(Height)) continue;
    if (int(i) == SelectedIndex) Frame(ListSelection(), x + b, ry, inner, ROW_HEIGHT);
    float cx = x + b;
    const auto& cells = Items[i]->Text;
    for (size_t j = 0; j < cells.size(); ++j) {
      // Columns take their widths from the headers, so cells beyond the last header are not drawn.
      // A list without headers shows just the first cell of each row.
      if (!Headers.empty() && j >= Headers.size()) break;
      PlainText(font, cells[j], cx + 3, ry + float(ROW_HEIGHT - LineHeight(font)) / 2);
      if (Headers.empty()) break;
      cx += float(Headers[j]->Width);
    }
  }
  MenuResetClip();
  if (OnRender) OnRender(x, y, *this);
  return RenderChildren(x, y);
}

// ---------------------------------------------------------------- tab strip

std::shared_ptr<TTabber> TTabber::Create(float x, float y, float w, float h, const ControlRef& parent) {
  return Make<TTabber>(x, y, w, h, parent);
}

std::shared_ptr<TTabberPage> TTabber::AddPage(const std::string& text) {
  auto page = std::make_shared<TTabberPage>();
  page->Text = text;
  // The page's controls belong in this panel, which is a child of the tabber placed under the
  // strip. Hiding the panel therefore stops both Update and Render for everything on the page.
  page->Panel = TPanel::Create(0, TAB_HEIGHT, float(Width), float(Height - TAB_HEIGHT),
                               std::static_pointer_cast<TControl>(shared_from_this()), 0);
  Pages.push_back(page);
  // Applying the current selection again hides the new panel unless its own page is the selected
  // one: with index 0 selected, adding a second page leaves the first showing.
  SelectPage(SelectedIndex);
  return page;
}

int TTabber::TabWidth(int index) const {
  if (index < 0 || size_t(index) >= Pages.size()) return 0;
  // Tabs are at least 50 wide: a text of 30 pixels gives 50 and one of 60 gives 74.
  return std::max(50, TextW(Font(), Pages[size_t(index)]->Text) + 14);
}

void TTabber::SelectPage(int index) {
  // An index out of range changes nothing, so the panels keep their visibility.
  if (index < 0 || size_t(index) >= Pages.size()) return;
  SelectedIndex = index;
  for (size_t i = 0; i < Pages.size(); ++i) Pages[i]->Panel->IsVisible = int(i) == index ? 1 : 0;
}

int TTabber::Update(float x, float y) {
  float px = float(TGUIManager::PointerX()), py = float(TGUIManager::PointerY());
  if (TGUIManager::ButtonHit() && _ignoreTabPress == 0) {
    float tx = x;
    for (size_t i = 0; i < Pages.size(); ++i) {
      float tw = float(TabWidth(int(i)));
      // The tab edges come from adding up TabWidth from the left, as Render does, so clicks land
      // on the tab that is seen.
      if (In(px, py, tx, y, tw, TAB_HEIGHT)) SelectPage(int(i));
      tx += tw;
    }
  }
  return UpdateChildren(x, y);
}

int TTabber::Render(float x, float y) {
  TBitmapFont* font = Font();
  Tint(*this);
  Frame(TabberBorder(), x, y + TAB_HEIGHT, float(Width), float(Height - TAB_HEIGHT));
  float tx = x;
  for (size_t i = 0; i < Pages.size(); ++i) {
    float tw = float(TabWidth(int(i)));
    bool selected = int(i) == SelectedIndex;
    // Tabs that are not selected are drawn at three fifths of the colour, 200 becoming 120. They
    // also start 3 pixels lower and are 3 shorter, so the bottom edges still line up with the
    // page.
    if (selected) MenuSetColor(Red, Green, Blue);
    else MenuSetColor(Red * 3 / 5, Green * 3 / 5, Blue * 3 / 5);
    Frame(TabBorder(), tx, y + (selected ? 0 : 3), tw, float(TAB_HEIGHT - (selected ? 0 : 3)));
    MenuSetColor(255, 255, 255);
    const std::string& text = Pages[i]->Text;
    PlainText(font, text, tx + tw / 2 - float(TextW(font, text) / 2), y + float(TAB_HEIGHT - LineHeight(font)) / 2);
    tx += tw;
  }
  Plain();
  return RenderChildren(x, y);
}

// ---------------------------------------------------------------- combo box

std::shared_ptr<TComboBox> TComboBox::Create(float x, float y, float w, float h, const ControlRef& parent) {
  return Make<TComboBox>(x, y, w, h, parent);
}

int TComboBox::Update(float x, float y) {
  float px = float(TGUIManager::PointerX()), py = float(TGUIManager::PointerY());
  bool hit = TGUIManager::ButtonHit();
  if (_showingMenu) {
    // The open menu is a child list, so this call is what lets a click choose a row. It has to
    // come before SelectedIndex is read, or the choice would be noticed one frame late.
    UpdateChildren(x, y);
    // The menu's rectangle includes its scroll bar, so scrolling through the entries does not
    // count as a click outside.
    bool inMenu = _showingMenu->Inside(x + _showingMenu->X, y + _showingMenu->Y, px, py);
    if (_showingMenu->SelectedIndex >= 0 && size_t(_showingMenu->SelectedIndex) < Items.size()) {
      SelectedIndex = _showingMenu->SelectedIndex;
      Text = Items[size_t(SelectedIndex)];
      _disposeOfMenu = 1;
    } else if (hit && !inMenu) {
      _disposeOfMenu = 1;  // a click outside closes it unchanged
    }
    if (_disposeOfMenu == 1) {
      _showingMenu->Dispose();
      _showingMenu = nullptr;
      _disposeOfMenu = 0;
    }
    // Returning here keeps the click that closed the menu from opening it again when it landed on
    // the combo box itself.
    return 0;
  }
  if (hit && Inside(x, y, px, py)) {
    _showingMenu = TListView::Create(0, float(Height), float(Width), MENU_HEIGHT,
                                     std::static_pointer_cast<TControl>(shared_from_this()));
    // One row is added per entry in the same order, so a row number in the menu is also an index
    // into Items.
    for (const std::string& item : Items) _showingMenu->AddItem({item});
    // Minus one means nothing is chosen yet; any valid index seen later is taken as the choice.
    // UpdateChildren below already runs the new menu with the same click, but that click lies
    // above the list and picks nothing.
    _showingMenu->SelectedIndex = -1;
  }
  return UpdateChildren(x, y);
}

int TComboBox::Render(float x, float y) {
  TBitmapFont* font = Font();
  Tint(*this);
  Frame(ComboBorder(), x, y, float(Width), float(Height));
  Plain();
  PlainText(font, Text, x + 5, y + float(Height / 2 - LineHeight(font) / 2));
  TImage* icon = ComboIcon();
  DrawImage(icon, x + float(Width - ImageWidth(icon) - 5), y + float(Height / 2 - ImageHeight(icon) / 2), 0);
  return RenderChildren(x, y);
}

int TComboBox::Dispose() {
  // Drops the extra reference to an open menu. The menu is also a child in the control list, so
  // the base call disposes it.
  _showingMenu = nullptr;
  return TControl::Dispose();
}

// ---------------------------------------------------------------- slider

std::shared_ptr<TSlider> TSlider::Create(float x, float y, float w, float h, const ControlRef& parent) {
  return Make<TSlider>(x, y, w, h, parent);
}

float TSlider::BarPosition() const {
  float range = MaximumValue - MinimumValue;
  // Testing for a nonzero range lets a reversed slider work: with Minimum 10, Maximum 0 and Value
  // 5, t is -5 / -10, or 0.5.
  float t = range != 0 ? (Value - MinimumValue) / range : 0;
  return float(Width - BAR_WIDTH) * std::clamp(t, 0.0f, 1.0f);
}

int TSlider::Update(float x, float y) {
  float px = float(TGUIManager::PointerX()), py = float(TGUIManager::PointerY());
  float barY = y + float(Height / 2 - BAR_HEIGHT / 2);
  // A drag starts on the bar itself; a click elsewhere on the track does nothing. The rectangle
  // matches the one Render draws.
  if (TGUIManager::ButtonHit() && In(px, py, x + BarPosition(), barY, BAR_WIDTH, BAR_HEIGHT)) {
    _moving = 1;
    _moveBarX = px - (x + BarPosition());
  }
  if (_moving == 1) {
    if (TGUIManager::ButtonDown()) {
      float span = float(Width - BAR_WIDTH);
      float t = span > 0 ? (px - x - _moveBarX) / span : 0;
      // Value moves continuously and does not snap to the ticks. With 100 pixels of travel and a
      // range of 0 to 50, a bar at 25 gives 12.5.
      Value = MinimumValue + std::clamp(t, 0.0f, 1.0f) * (MaximumValue - MinimumValue);
    } else {
      _moving = 0;
    }
  }
  return UpdateChildren(x, y);
}

int TSlider::Render(float x, float y) {
  TBitmapFont* font = Font();
  float mid = y + float(Height / 2);
  Tint(*this);
  Frame(SliderTrack(), x, mid - 3, float(Width), 6);
  float range = MaximumValue - MinimumValue;
  // A positive spacing makes the loop advance, and the limit of 1000 steps keeps a tiny spacing
  // from flooding the frame with draw calls.
  if (TickSpacing > 0 && range > 0 && range / TickSpacing <= 1000) {
    // The small allowance keeps the last tick when repeated float additions land slightly above
    // MaximumValue.
    for (float v = MinimumValue; v <= MaximumValue + 0.0001f; v += TickSpacing) {
      // Half the bar's width is added so that a tick stands under the middle of the bar when Value
      // equals it.
      float tx = x + BAR_WIDTH / 2 + float(Width - BAR_WIDTH) * (v - MinimumValue) / range;
      MenuDrawRect(tx, mid + 5, 1, 3);
    }
  }
  Frame(SliderBar(), x + BarPosition(), y + float(Height / 2 - BAR_HEIGHT / 2), BAR_WIDTH, BAR_HEIGHT);
  Plain();
  PlainText(font, MinimumLabel, x, mid + 9);
  PlainText(font, MaximumLabel, x + float(Width - TextW(font, MaximumLabel)), mid + 9);
  return RenderChildren(x, y);
}

// ---------------------------------------------------------------- ready-made dialogs

std::shared_ptr<TMessageBox> TMessageBox::Create(const std::string& text, const std::string& title, int type) {
  Log("Creating message box(" + title + "): " + text, 3);
  auto box = std::make_shared<TMessageBox>();
  // The text is measured before any control is made here, and so perhaps before Initialize has
  // loaded the font, which is why it is loaded on demand.
  TBitmapFont* font = TGUIManager::ControlFont ? TGUIManager::ControlFont.get()
                                               : (TGUIManager::ControlFont = LoadFont("pak::Bin\\Fonts\\GUI\\control.ini")).get();
  int sw = MenuWindowWidth(), sh = MenuWindowHeight();
  std::string wrapped = font ? WordWrap(text, std::max(100, sw - 80), font) : text;
  int tw = font ? font->TextWidth(wrapped, 1) : 0, th = font ? font->TextHeight(wrapped, 1) : 0;
  // The box is at least 220 wide: text 150 wide keeps that minimum, while 300 gives 340.
  int w = std::max(220, tw + 40);
  // A bare window made just to ask for the title bar height. It is created without a call to
  // Initialize here, so it does not join the control list.
  auto probe = std::make_shared<TGUIWindow>();
  // The label starts 10 below the title bar and the buttons 20 below the text's height. For text
  // 30 high the 22 pixel buttons span 50 to 72 of an 86 pixel content area, leaving 14 underneath.
  int h = probe->TitleBarHeight() + th + 20 + 36;
  box->Window = TGUIWindow::Create(float(sw / 2 - w / 2), float(sh / 2 - h / 2), float(w), float(h), nullptr, title);
  box->Window->CloseToggleVisible = 0;
  // With CanClose at 0 the user can leave the box just through its buttons, so a result is
  // recorded when it closes.
  box->Window->CanClose = 0;
  box->Label = TLabel::Create(20, 10, float(tw), float(th), box->Window, wrapped);
  float by = float(th + 20);
  // The box owns its buttons and they own their handlers, so a strong reference in a handler would
  // close a ring and keep the box alive. The caller must therefore hold the returned box: once it
  // is gone, a click does nothing.
  std::weak_ptr<TMessageBox> weak = box;
  if (type == 2) {
    // The pair is centred with a gap of 10: one button ends 5 pixels left of the middle and the
    // other starts 5 right of it.
    box->OkButton = TButton::Create(float(w / 2 - 85), by, 80, 22, box->Window, "Yes", TButton::PUSH);
    box->CancelButton = TButton::Create(float(w / 2 + 5), by, 80, 22, box->Window, "No", TButton::PUSH);
  } else {
    box->OkButton = TButton::Create(float(w / 2 - 40), by, 80, 22, box->Window, "Ok", TButton::PUSH);
  }
  box->OkButton->OnClick = [weak] {
    if (auto b = weak.lock()) b->Poll();
  };
  if (box->CancelButton)
    box->CancelButton->OnClick = [weak] {
      if (auto b = weak.lock()) b->Poll();
    };
  return box;
}

void TMessageBox::Poll() {
  if (Closed == 1) return;
  // ReturnState becomes 1 for Ok or Yes and 2 for No. This reads the buttons' one-frame State, so
  // a call from outside the click handlers has to come before the next Update clears it.
  int state = OkButton && OkButton->State == 1 ? 1 : CancelButton && CancelButton->State == 1 ? 2 : 0;
  if (state == 0) return;
  ReturnState = state;
  Closed = 1;
  Window->Closed = 1;
  Window->Dispose();
}

std::shared_ptr<TProgressBox> TProgressBox::Create(const std::string& text, const std::string& title) {
  auto box = std::make_shared<TProgressBox>();
  int sw = MenuWindowWidth(), sh = MenuWindowHeight();
  int w = 260, h = 100;
  box->Window = TGUIWindow::Create(float(sw / 2 - w / 2), float(sh / 2 - h / 2), float(w), float(h), nullptr, title);
  // There is no button and no close box, so the window stays up until the code that made it
  // disposes of it.
  box->Window->CanClose = 0;
  box->Label = TLabel::Create(10, 8, float(w - 20), 16, box->Window, text);
  box->ProgressBar = TProgressBar::Create(10, 30, float(w - 20), 18, box->Window);
  return box;
}

// The bar treats value as a fraction from 0 to 1 and clamps it when drawing.
void TProgressBox::UpdateState(const std::string& text, float value) {
  Label->Text = text;
  ProgressBar->Value = value;
}

std::shared_ptr<TInputBox> TInputBox::Create(const std::string& text, const std::string& title) {
  auto box = std::make_shared<TInputBox>();
  int sw = MenuWindowWidth(), sh = MenuWindowHeight();
  int w = 260, h = 120;
  box->Window = TGUIWindow::Create(float(sw / 2 - w / 2), float(sh / 2 - h / 2), float(w), float(h), nullptr, title);
  box->Window->CloseToggleVisible = 0;
  box->Label = TLabel::Create(10, 8, float(w - 20), 16, box->Window, text);
  box->InputBox = TTextBox::Create(10, 28, float(w - 20), 22, box->Window);
  // Style 0 makes the box single-line, so Enter is swallowed by Type and does not press Ok.
  box->InputBox->Style = 0;
  // The box takes the keyboard at once, so the user can type without clicking first; characters
  // queued earlier are discarded.
  box->InputBox->Activate(true);
  box->OkButton = TButton::Create(float(w / 2 - 40), 58, 80, 22, box->Window, "Ok", TButton::PUSH);
  std::weak_ptr<TGUIWindow> window = box->Window;
  box->OkButton->OnClick = [window] {
    if (auto w = window.lock()) {
      // Closed says the window is finished, not that Ok was the reason, since the close box sets
      // it too. The typed text stays readable through InputBox, which the dialog object still
      // holds after the window is disposed.
      w->Closed = 1;
      w->Dispose();
    }
  };
  return box;
}
