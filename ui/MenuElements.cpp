/*
 * Builds, draws and updates the menu widgets. A widget's Create fills the rectangle through Make,
 * sets the type's own fields and attaches the result to the screen last. Update and the cursor
 * methods turn input into changes of the public fields and mostly report them with a menu event,
 * while Render draws from those same fields. Drawing goes through shared colour, alpha, scale and
 * clip state, so a method that changes the clip, scale or alpha puts it back before it returns.
 * The list also carries state from drawing to input: Render computes ItemsPerPage, which
 * CursorDown and RowAt then use.
 */
#include "ui/MenuElements.h"

#include <algorithm>
#include <cmath>

#include "core/Console.h"
#include "core/GraphicsSetup.h"
#include "core/Input.h"
#include "core/Utils.h"
#include "platform/Clock.h"
#include "platform/Text.h"
#include "ui/MenuDraw.h"
#include "ui/MenuEvents.h"

// The quoted name is separate from the member pointer. Renaming a member stops this from
// compiling, but the string beside it has to be changed by hand if it is to follow.
RF_REGISTER(TButtonMenuElement) {
  t.Field("Text", &TButtonMenuElement::Text);
  t.Field("_selecting", &TButtonMenuElement::_selecting);
  t.Field("_selectTimer", &TButtonMenuElement::_selectTimer);
  t.Field("Image", &TButtonMenuElement::Image);
}
RF_REGISTER(TImageMenuElement) {
  t.Field("Image", &TImageMenuElement::Image);
  t.Field("TransitionByAlpha", &TImageMenuElement::TransitionByAlpha);
  t.Field("Red", &TImageMenuElement::Red);
  t.Field("Green", &TImageMenuElement::Green);
  t.Field("Blue", &TImageMenuElement::Blue);
}
RF_REGISTER(TTextMenuElement) {
  t.Field("Text", &TTextMenuElement::Text);
  t.Field("Red", &TTextMenuElement::Red);
  t.Field("Green", &TTextMenuElement::Green);
  t.Field("Blue", &TTextMenuElement::Blue);
}
RF_REGISTER(TRectMenuElement) {
  t.Field("Red", &TRectMenuElement::Red);
  t.Field("Green", &TRectMenuElement::Green);
  t.Field("Blue", &TRectMenuElement::Blue);
}
RF_REGISTER(TTextBlockMenuElement) {
  t.Field("Text", &TTextBlockMenuElement::Text);
  t.Field("Red", &TTextBlockMenuElement::Red);
  t.Field("Green", &TTextBlockMenuElement::Green);
  t.Field("Blue", &TTextBlockMenuElement::Blue);
}
RF_REGISTER(TTextBoxMenuElement) {
  t.Field("Text", &TTextBoxMenuElement::Text);
  t.Field("ShiftFocusOnEnter", &TTextBoxMenuElement::ShiftFocusOnEnter);
  t.Field("StripSpecial", &TTextBoxMenuElement::StripSpecial);
  t.Field("FillChar", &TTextBoxMenuElement::FillChar);
  t.Field("ReadOnly", &TTextBoxMenuElement::ReadOnly);
}
// OnRender is not among the registered fields, so whoever builds a canvas has to set the callback
// in code.
RF_REGISTER(TCanvasMenuElement) {
  t.Field("Selected", &TCanvasMenuElement::Selected);
  t.Field("CanSelect", &TCanvasMenuElement::CanSelect);
}
RF_REGISTER(TCheckBoxMenuElement) {
  t.Field("Text", &TCheckBoxMenuElement::Text);
  t.Field("Checked", &TCheckBoxMenuElement::Checked);
}
RF_REGISTER(TComboMenuElement) {
  t.Field("Choices", &TComboMenuElement::Choices);
  t.Field("SelectedIndex", &TComboMenuElement::SelectedIndex);
  t.Field("_highlightLeftTimer", &TComboMenuElement::_highlightLeftTimer);
  t.Field("_highlightRightTimer", &TComboMenuElement::_highlightRightTimer);
}
RF_REGISTER(TSliderMenuElement) {
  t.Field("Value", &TSliderMenuElement::Value);
  t.Field("ValueIncrement", &TSliderMenuElement::ValueIncrement);
}
RF_REGISTER(TProgressMenuElement) {
  t.Field("Value", &TProgressMenuElement::Value);
  t.Field("MinValue", &TProgressMenuElement::MinValue);
  t.Field("MaxValue", &TProgressMenuElement::MaxValue);
  t.Field("Text", &TProgressMenuElement::Text);
  t.Field("Red", &TProgressMenuElement::Red);
  t.Field("Green", &TProgressMenuElement::Green);
  t.Field("Blue", &TProgressMenuElement::Blue);
}
RF_REGISTER(TListMenuRow) { t.Field("Cells", &TListMenuRow::Cells); }
RF_REGISTER(TListMenuElement) {
  t.Field("SelectedIndex", &TListMenuElement::SelectedIndex);
  t.Field("ColumnNames", &TListMenuElement::ColumnNames);
  t.Field("ItemOffset", &TListMenuElement::ItemOffset);
  t.Field("ItemsPerPage", &TListMenuElement::ItemsPerPage);
  t.Field("itemHeight", &TListMenuElement::itemHeight);
  t.Field("itemSpacing", &TListMenuElement::itemSpacing);
}
RF_REGISTER(TTabberMenuElement) {
  t.Field("Tabs", &TTabberMenuElement::Tabs);
  t.Field("SelectedIndex", &TTabberMenuElement::SelectedIndex);
}

namespace {

// Leaves the widget unattached, so that a Create can set the text, colours and CanFocus before the
// screen gets to see it.
template <class T>
std::shared_ptr<T> Make(float x, float y, float w, float h) {
  auto e = std::make_shared<T>();
  e->X = x, e->Y = y, e->Width = w, e->Height = h;
  return e;
}

void White() { MenuSetColor(255, 255, 255); }

// Coordinates and sizes are cut to whole pixels, each on its own: x = 10.7 is drawn at 10.
void Border(const ImageRef& image, float x, float y, float w, float h) {
  DrawBorderImage(image.get(), int(x), int(y), int(w), int(h));
}

// Text centred in a rectangle (integer halving of the text's size).
void DrawCentred(const std::string& text, float x, float y, float w, float h) {
  // With x = 10, w = 100 and a text 35 wide, the text starts at 10 + 50 - 17 = 43. Halving as an
  // integer keeps an even-sized box's text on whole pixels, where half pixels would blur or shift
  // the letters.
  MenuDrawText(text, x + w / 2 - float(MenuTextWidth(text) / 2), y + h / 2 - float(MenuTextHeight(text) / 2));
}

}  // namespace

// ---------------------------------------------------------------- button

TButtonMenuElement::TButtonMenuElement() : _selectTimer(MilliSecs()) {}

std::shared_ptr<TButtonMenuElement> TButtonMenuElement::Create(const std::string& text, float x, float y, float w,
                                                               float h, TMenuScreen* screen, ImageRef image) {
  auto e = Make<TButtonMenuElement>(x, y, w, h);
  e->Text = text;
  e->Image = std::move(image);
  e->Attach(screen);
  return e;
}

// Image takes precedence over the border frames, so a button with a picture shows its focused
// frame during the flash and does not blink.
int TButtonMenuElement::Render(float fade, float x, float y, float w, float h) {
  White();
  TMenuMedia& m = MenuMedia();
  if (Focused()) {
    if (Image) {
      DrawImage(Image.get(), x, y, 1);
    } else if (_selecting == 1) {
      // Elapsed time picks the frame: 0 to 49 ms gives 0 (pressed), 50 to 99 ms gives 1 (normal),
      // and so on in turn until Update ends the flash.
      int interval = (MilliSecs() - _selectTimer) / SELECT_FLASH_INTERVAL;
      Border(interval % 2 == 0 ? m.ButtonPress : m.Button, x, y, w, h);
    } else {
      Border(m.ButtonActive, x, y, w, h);
    }
  } else if (Image) {
    DrawImage(Image.get(), x, y, 0);
  } else {
    Border(m.Button, x, y, w, h);
  }
  DrawCentred(Text, x, y, w, h);
  return 0;
}

// A press does not report at once. It starts the flash and stores the time, and a later Update
// posts the event when the flash has run out.
int TButtonMenuElement::Update(float fade, float x, float y, float w, float h) {
  // Asked every tick, so that a press during the flash is spent there and
  // not taken as a second press afterwards.
  int fired = Ready(fade) ? GUIBindedKeyHit("fire") : 0;
  if (_selecting == 1) {
    // This branch does not look at Ready, so a flash that has begun still ends in its event if the
    // button stops being ready meanwhile, as long as Update is called.
    if (MilliSecs() - _selectTimer > SELECT_FLASH_DURATION) {
      EmitMenuEvent(EVENT_MENUACTION, shared_from_this());
      _selecting = 0;
      // Matches the DisableCursor call made at the press; the two must stay paired, or the cursor
      // would remain disabled after the flash.
      TMenuScreen::EnableCursor();
    }
  } else if (fired) {
    _selecting = 1;
    _selectTimer = MilliSecs();
    PlayMenuSound(MenuMedia().SelectSound);
    TMenuScreen::DisableCursor();
  }
  return 0;
}

// ---------------------------------------------------------------- image, text, rectangle, text block

std::shared_ptr<TImageMenuElement> TImageMenuElement::Create(ImageRef image, float x, float y, float w, float h,
                                                             TMenuScreen* screen) {
  auto e = Make<TImageMenuElement>(x, y, w, h);
  e->Image = std::move(image);
  e->CanFocus = 0;
  e->Attach(screen);
  return e;
}

std::shared_ptr<TTextMenuElement> TTextMenuElement::CreateAbove(const std::string& text, float x, float boxY,
                                                                TMenuScreen* screen, int r, int g, int b) {
  // The line's extra spacing below the letters is no part of the label.
  const float extra = MenuFont() ? float(MenuFont()->HeightExtra) : 0;
  // With a text height of 14, an extra of 3 and boxY = 100, y is 100 - 11 - 1 = 88, so the letters
  // end at 99.
  return Create(text, x, boxY - (float(MenuTextHeight(text)) - extra) - 1, screen, r, g, b);
}

// With TransitionByAlpha at 1 the picture stays at its own X and Y and fades in place; any other
// value leaves the transition to the base class.
int TImageMenuElement::RenderInternal(float fade) {
  if (TransitionByAlpha != 1) return TMenuElement::RenderInternal(fade);
  SetAlpha(fade);
  Render(fade, X, Y, Width, Height);
  // Alpha is shared drawing state; without this reset, whatever is drawn next would be faded as
  // well.
  SetAlpha(1.0f);
  return 0;
}

int TImageMenuElement::Render(float fade, float x, float y, float w, float h) {
  if (!Image) return 0;
  float hx, hy;
  GetImageHandle(Image.get(), hx, hy);
  // A handle other than 0, 0 would shift the picture away from x, y. It is cleared for this one
  // draw and then restored, because the image object may be in use elsewhere with its own handle.
  SetImageHandle(Image.get(), 0, 0);
  MenuSetColor(Red, Green, Blue);
  DrawImageRect(Image.get(), x, y, w, h, 0);
  SetImageHandle(Image.get(), hx, hy);
  return 0;
}

std::shared_ptr<TTextMenuElement> TTextMenuElement::Create(const std::string& text, float x, float y,
                                                           TMenuScreen* screen, int r, int g, int b) {
  // The size stays 0 because Render uses just the position; the text's extent comes from the font.
  auto e = Make<TTextMenuElement>(x, y, 0, 0);
  e->Text = text;
  e->Red = r, e->Green = g, e->Blue = b;
  e->CanFocus = 0;
  e->Attach(screen);
  return e;
}

int TTextMenuElement::Render(float fade, float x, float y, float w, float h) {
  MenuSetColor(Red, Green, Blue);
  // The tags ask the text drawing for outlined letters and are not stored in Text.
  MenuDrawText("[o]" + Text + "[/o]", x, y);
  White();
  return 0;
}

std::shared_ptr<TRectMenuElement> TRectMenuElement::Create(float x, float y, float w, float h, TMenuScreen* screen,
                                                           int r, int g, int b) {
  auto e = Make<TRectMenuElement>(x, y, w, h);
  e->Red = r, e->Green = g, e->Blue = b;
  e->CanFocus = 0;
  e->Attach(screen);
  return e;
}

int TRectMenuElement::Render(float fade, float x, float y, float w, float h) {
  MenuSetColor(Red, Green, Blue);
  MenuDrawRect(x, y, w, h);
  White();
  return 0;
}

std::shared_ptr<TTextBlockMenuElement> TTextBlockMenuElement::Create(const std::string& text, float x, float y,
                                                                     float w, float h, TMenuScreen* screen, int r,
                                                                     int g, int b) {
  auto e = Make<TTextBlockMenuElement>(x, y, w, h);
  e->Text = text;
  e->Red = r, e->Green = g, e->Blue = b;
  e->CanFocus = 0;
  e->Attach(screen);
  return e;
}

int TTextBlockMenuElement::Render(float fade, float x, float y, float w, float h) {
  White();
  Border(MenuMedia().BoxActive, x, y, w, h);
  MenuSetColor(Red, Green, Blue);
  // The wrap width leaves 8 pixels on either side: a block 100 wide wraps its text at 84.
  MenuDrawText(WordWrap(Text, int(w - 16), MenuFont()), x + 8, y + 8);
  White();
  return 0;
}

// ---------------------------------------------------------------- text box

std::shared_ptr<TTextBoxMenuElement> TTextBoxMenuElement::Create(float x, float y, float w, float h,
                                                                 TMenuScreen* screen) {
  auto e = Make<TTextBoxMenuElement>(x, y, w, h);
  e->Attach(screen);
  return e;
}

// Works on the length of Text in bytes: with "*" as FillChar, "abc" is shown as "***".
std::string TTextBoxMenuElement::ShownText() const {
  // Has to come before the loop, which would never end if it kept appending an empty string.
  if (FillChar.empty()) return Text;
  std::string shown;
  while (shown.size() < Text.size()) shown += FillChar;
  return shown;
}

int TTextBoxMenuElement::Render(float fade, float x, float y, float w, float h) {
  White();
  Border(Focused() ? MenuMedia().InputActive : MenuMedia().InputInactive, x, y, w, h);
  // Clips a pixel inside the left and right borders so long text cannot run over them, but leaves
  // 2 pixels of room above and below for tall letters.
  MenuClip(x + 1, y - 2, w - 2, h + 4);
  std::string shown = ShownText();
  // A text 140 wide in a box 100 wide at x = 0 starts at 100 - 145 = -45 and ends at 95. The clip
  // hides its beginning and the last typed characters stay visible.
  float tw = float(MenuTextWidth(shown));
  float ty = y + h / 2 - float(MenuTextHeight(shown) / 2);
  // A long text keeps its end in view.
  if (tw >= w) MenuDrawText(shown, x + w - (tw + 5), ty);
  else MenuDrawText(shown, x + w / 2 - float(int(tw) / 2), ty);
  MenuResetClip();
  return 0;
}

int TTextBoxMenuElement::Update(float fade, float x, float y, float w, float h) {
  // Returning here leaves _readTick as it was. That gap is what makes the next ready tick discard
  // the queue.
  if (!Ready(fade) || ReadOnly != 0 || TConsole::_slideState != TConsole::CLOSED) return 0;
  // Only what was typed while the box took text is its text: characters
  // queued while it was not read (a fade-in, a dialog, a space bar pressed
  // for a button) are thrown away at its first ready tick. Focusing flushes
  // the keys, so what follows a focus change the tick before is typing.
  const int last = TMenuScreen::UpdateCount - 1;
  // If the box last read in tick 41, then in tick 42 last is 41 and reading goes on. In tick 45
  // last is 44, so the queue is emptied first. The starting value -2 matches no tick while
  // UpdateCount is 0 or more.
  const bool reading = _readTick == last || TMenuScreen::FocusTick == last;
  // Set after the comparison above and also on a discarding tick, so that the next tick counts as
  // a continuation and its characters are kept.
  _readTick = TMenuScreen::UpdateCount;
  if (!reading) {
    while (GetChar() != 0) {
    }
    return 0;
  }
  auto self = shared_from_this();
  // Empties the queue in one update, with a separate event and sound for each accepted character.
  for (int c; (c = GetChar()) != 0;) {
    if (c == 8) {
      if (!Text.empty()) Text.pop_back();
    } else if (c == 10 || c == 13) {
      // Enter adds nothing to Text but still runs the code after the chain, so EVENT_MENUACTION
      // follows the focus change or the EVENT_MENUTEXTENTER.
      if (ShiftFocusOnEnter == 1) TMenuScreen::FocusNextItem(1);
      else EmitMenuEvent(EVENT_MENUTEXTENTER, self);
    } else if (c >= 32 && c != 127) {
      // Tab, Escape and other control codes are keys, not text.
      Text += char(c);
    } else {
      // Skips the shared tail, so ignored control codes cause neither an event nor a sound.
      continue;
    }
    // The whole Text is cleaned before the event is posted, so code that reacts to the event reads
    // the cleaned text and not the raw input.
    Text = EscapeBBCode(Text);
    if (StripSpecial == 1) Text = StripSpecialChars(Text);
    EmitMenuEvent(EVENT_MENUACTION, self);
    PlayMenuSound(MenuMedia().CharSound);
  }
  return 0;
}

// ---------------------------------------------------------------- canvas, check box

std::shared_ptr<TCanvasMenuElement> TCanvasMenuElement::Create(float x, float y, float w, float h,
                                                               TMenuScreen* screen) {
  auto e = Make<TCanvasMenuElement>(x, y, w, h);
  e->Attach(screen);
  return e;
}

int TCanvasMenuElement::Render(float fade, float x, float y, float w, float h) {
  White();
  Border(Selected == 1 ? MenuMedia().BoxInactive : MenuMedia().BoxActive, x, y, w, h);
  // The callback runs after the frame and starts with white as the drawing colour. An unset
  // callback leaves an empty frame.
  if (OnRender) OnRender(*this, fade, x, y, w, h);
  return 0;
}

int TCanvasMenuElement::Update(float fade, float x, float y, float w, float h) {
  if (Ready(fade) && GUIBindedKeyHit("fire")) {
    // Toggled before the event, so the receiver reads the new state. While Selected is 1 the
    // canvas's four cursor methods return 1 instead of 0. With CanSelect at 0 the canvas reports
    // presses but keeps its state.
    if (CanSelect == 1) Selected = Selected == 1 ? 0 : 1;
    EmitMenuEvent(EVENT_MENUACTION, shared_from_this());
    PlayMenuSound(MenuMedia().ClickSound);
  }
  return 0;
}

std::shared_ptr<TCheckBoxMenuElement> TCheckBoxMenuElement::Create(const std::string& text, float x, float y,
                                                                   float w, float h, TMenuScreen* screen) {
  auto e = Make<TCheckBoxMenuElement>(x, y, w, h);
  e->Text = text;
  e->Attach(screen);
  return e;
}

int TCheckBoxMenuElement::Render(float fade, float x, float y, float w, float h) {
  White();
  TImage* box = MenuMedia().RadioButton.get();
  int cw = ImageWidth(box), ch = ImageHeight(box);
  // Checked doubles as the picture's frame number, so code that sets the field directly should
  // keep to 0 and 1.
  DrawImage(box, x, y + h / 2 - float(ch / 2), Checked);
  MenuDrawText(Text, x + float(cw) + 2, y + h / 2 - float(MenuTextHeight(Text) / 2));
  return 0;
}

// Posts no menu event, unlike most of its neighbours; a screen learns of the change by reading
// Checked.
int TCheckBoxMenuElement::Update(float fade, float x, float y, float w, float h) {
  if (GUIBindedKeyHit("fire") && Focused()) {
    Checked = Checked == 1 ? 0 : 1;
    PlayMenuSound(MenuMedia().SelectSound);
  }
  return 0;
}

// ---------------------------------------------------------------- choice box

std::shared_ptr<TComboMenuElement> TComboMenuElement::Create(float x, float y, float w, float h,
                                                             TMenuScreen* screen) {
  auto e = Make<TComboMenuElement>(x, y, w, h);
  e->Attach(screen);
  return e;
}

// Adds to both vectors together, so that ChoicesMetaData[i] belongs to Choices[i]. Pushing to
// Choices alone would shift the pairing for later items.
void TComboMenuElement::AddItem(const std::string& text, ObjectRef metaData) {
  Choices.push_back(text);
  ChoicesMetaData.push_back(std::move(metaData));
}

int TComboMenuElement::Render(float fade, float x, float y, float w, float h) {
  White();
  TMenuMedia& m = MenuMedia();
  Border(Focused() ? m.InputActive : m.InputInactive, x, y, w, h);
  MenuClip(x + 1, y - 2, w - 2, h + 4);
  // SelectedIndex is a public field, so it is checked here. With no choices or an index out of
  // range, the box shows its arrows and no text.
  if (SelectedIndex >= 0 && size_t(SelectedIndex) < Choices.size())
    DrawCentred(Choices[size_t(SelectedIndex)], x, y, w, h);
  int now = MilliSecs();
  float ay = std::floor(y + h / 2 - float(ImageHeight(m.Arrows.get()) / 2));
  // The timers hold the moment the highlight ends, not the moment it began.
  DrawImage(m.Arrows.get(), x + 2, ay, now < _highlightLeftTimer ? 1 : 0);
  // One arrow picture serves both ends: a horizontal scale of -1 mirrors it for the right side.
  // The scale is shared state and is set back right after the draw.
  MenuSetScale(-1, 1);
  DrawImage(m.Arrows.get(), x + w - 2, ay, now < _highlightRightTimer ? 1 : 0);
  MenuSetScale(1, 1);
  MenuResetClip();
  return 0;
}

int TComboMenuElement::CursorLeft() {
  int n = int(Choices.size());
  SelectedIndex -= 1;
  // Wraps round: with three choices, left from 0 gives -1 and then 2.
  if (SelectedIndex < 0) SelectedIndex = n - 1;
  PlayMenuSound(MenuMedia().ClickSound);
  EmitMenuEvent(EVENT_MENUACTION, shared_from_this());
  // A press at 1000 ms sets this to 1150, and Render lights the arrow up to 1149.
  _highlightLeftTimer = MilliSecs() + HIGHLIGHT_DURATION;
  return 1;
}

int TComboMenuElement::CursorRight() {
  int n = int(Choices.size());
  SelectedIndex += 1;
  // Wraps the other way: with three choices, right from 2 gives 3 and then 0.
  if (SelectedIndex >= n) SelectedIndex = 0;
  PlayMenuSound(MenuMedia().ClickSound);
  EmitMenuEvent(EVENT_MENUACTION, shared_from_this());
  _highlightRightTimer = MilliSecs() + HIGHLIGHT_DURATION;
  return 1;
}

// ---------------------------------------------------------------- slider

std::shared_ptr<TSliderMenuElement> TSliderMenuElement::Create(float x, float y, float w, float h,
                                                               TMenuScreen* screen) {
  auto e = Make<TSliderMenuElement>(x, y, w, h);
  e->Attach(screen);
  return e;
}

int TSliderMenuElement::Render(float fade, float x, float y, float w, float h) {
  White();
  TMenuMedia& m = MenuMedia();
  float ty = y + h / 2 - 2;
  Border(m.InputInactive, x, ty, w, 3);
  MenuSetColor(112, 154, 209);
  // The filled part is one pixel high, inside the three-pixel groove, and its length follows
  // Value: 0.25 of a 100-pixel slider fills 25 pixels.
  MenuDrawRect(x + 1, ty + 1, w * Value, 1);
  White();
  // The knob is 6 pixels wide, so 3 are taken off to centre it on the value. With x = 0, w = 100
  // and Value = 0.5 it covers 47 to 53.
  DrawBorderImage(m.Slider.get(), int(x - 3 + w * Value), int(ty - 4), 6, 10);
  MenuSetColor(120, 120, 120);
  MenuDrawText("MIN", x, ty + 7);
  MenuDrawText("MAX", x + w - float(MenuTextWidth("MAX")), ty + 7);
  return 0;
}

// Tests keys held down, not single hits, so Value moves on each ready update: from 0.5 to 1 takes
// about 50 updates at the default step. If both keys are held, left wins.
int TSliderMenuElement::Update(float fade, float x, float y, float w, float h) {
  if (!Ready(fade)) return 0;
  if (GUIBindedKeyDown("left") != 0) {
    // The clamps here and below keep Value within 0 to 1, which Render relies on to keep the knob
    // on the groove. The event is posted even when Value is already at its limit.
    Value = std::max(0.0f, Value - ValueIncrement);
    EmitMenuEvent(EVENT_MENUACTION, shared_from_this());
  } else if (GUIBindedKeyDown("right") != 0) {
    Value = std::min(1.0f, Value + ValueIncrement);
    EmitMenuEvent(EVENT_MENUACTION, shared_from_this());
  }
  return 0;
}

// ---------------------------------------------------------------- progress bar

std::shared_ptr<TProgressMenuElement> TProgressMenuElement::Create(float x, float y, float w, float h,
                                                                   TMenuScreen* screen) {
  auto e = Make<TProgressMenuElement>(x, y, w, h);
  e->CanFocus = 0;
  e->Attach(screen);
  return e;
}

std::string TProgressMenuElement::Label() const {
  if (!Text.empty()) return "[o]" + Text + "[/o]";
  // Fractions are cut off, not rounded: 49.9 of 100 reads "49/100".
  return "[o]" + std::to_string(int(Value)) + "/" + std::to_string(int(MaxValue)) + "[/o]";
}

int TProgressMenuElement::Render(float fade, float x, float y, float w, float h) {
  White();
  Border(MenuMedia().ProgressBorder, x, y, w, h);
  // The bar is drawn over the full height of the box, and this clip keeps it off the one-pixel
  // border. It also cuts a bar whose Value exceeds MaxValue.
  MenuClip(x + 1, y + 1, w - 2, h - 2);
  MenuSetColor(Red, Green, Blue);
  // An empty range shows an empty bar rather than dividing by zero.
  float range = MaxValue - MinValue;
  // The share is measured from MinValue: with w = 200, a range of 50 to 150 and Value = 75, the
  // bar is 200 * 25 / 100 = 50 wide.
  MenuDrawRect(x, y, range != 0 ? w * (Value - MinValue) / range : 0, h);
  // Released before the label is drawn, so the text is not cut to the inside of the bar.
  MenuResetClip();
  White();
  DrawCentred(Label(), x, y, w, h);
  return 0;
}

// ---------------------------------------------------------------- list

std::shared_ptr<TListMenuRow> TListMenuRow::Create(std::vector<std::string> cells) {
  auto row = std::make_shared<TListMenuRow>();
  row->Cells = std::move(cells);
  return row;
}

std::shared_ptr<TListMenuElement> TListMenuElement::Create(float x, float y, float w, float h, TMenuScreen* screen) {
  auto e = Make<TListMenuElement>(x, y, w, h);
  e->itemSpacing = 2.0f;
  // The row height includes the spacing: a text height of 14 gives 16. It is measured once here,
  // so a later change of font does not alter it.
  e->itemHeight = int(float(MenuTextHeight(" ")) + e->itemSpacing);
  e->Attach(screen);
  return e;
}

// Name and width share an index. The number of widths also limits how many cells of a row are
// drawn, so a cell without a column stays hidden.
void TListMenuElement::AddColumn(const std::string& name, float widthFraction) {
  ColumnNames.push_back(name);
  ColumnWidths.push_back(widthFraction);
}

void TListMenuElement::AddItem(ObjectRef item) { Items.push_back(std::move(item)); }

void TListMenuElement::Clear() { Items.clear(); }

int TListMenuElement::Render(float fade, float x, float y, float w, float h) {
  // Kept because OnRenderItem may change the alpha; it is put back after each item so that one row
  // cannot fade the next.
  float a0 = GetAlpha();
  White();
  Border(MenuMedia().BoxActive, x, y, w, h);
  // Taken before y is moved in by 8 on the next line, because RowsTop adds that margin itself.
  // Swapping the two would lower the rows by 8 pixels.
  const float rowTop = RowsTop(y);
  x += 8, y += 8, w -= 16, h -= 16;
  // Adds up the fractions of the columns to the left: with widths 0.5, 0.3 and 0.2, column 2
  // starts at x + 0.8 * w.
  auto columnLeft = [&](size_t column) {
    float sum = 0;
    for (size_t k = 0; k < column && k < ColumnWidths.size(); ++k) sum += ColumnWidths[k];
    return x + w * sum;
  };
  if (!ColumnNames.empty()) {
    MenuSetColor(180, 180, 180);
    // The rule goes under the titles (drawn from y - 4), whatever the font's height.
    MenuDrawRect(x, y - 4 + float(MenuTextHeight(" ")), w, 1);
    for (size_t c = 0; c < ColumnNames.size(); ++c) MenuDrawText(ColumnNames[c], columnLeft(c), y - 4);
  }
  MenuClip(x, y, w, h + 10);
  // At least 1, so that an itemHeight of 0 cannot cause a division by zero.
  int step = std::max(1, itemHeight);
  // Rounds up so that a row that only partly fits is drawn too: 82 pixels of room and a step of 16
  // give 5.125, hence 6 rows.
  ItemsPerPage = int(std::ceil((y + h - rowTop) / float(step)));
  int last = std::min(int(Items.size()), ItemOffset + ItemsPerPage);
  for (int i = std::max(0, ItemOffset); i < last; ++i) {
    float rowY = rowTop + float((i - ItemOffset) * itemHeight);
    // Set again for each row, because drawing the previous row's cells narrowed the clip to a
    // single column.
    MenuClip(x, y, w, h + 10);
    // The selection is marked only while the list has the focus; SelectedIndex itself is kept when
    // the focus moves away.
    int selected = i == SelectedIndex && Focused() ? 1 : 0;
    const ObjectRef& item = Items[size_t(i)];
    if (OnRenderItem) {
      // The callback gets the height without the spacing, 14 for an itemHeight of 16, and does its
      // own highlighting from the selected flag.
      OnRenderItem(*this, item, selected, x, rowY, w, float(itemHeight) - itemSpacing);
      SetAlpha(a0);
      continue;
    }
    if (selected) {
      MenuSetColor(57, 74, 98);
      MenuDrawRect(x - 2, rowY - 1, w + 4, float(itemHeight) - itemSpacing + 2);
    }
    auto row = ObjectCast<TListMenuRow>(item);
    // Items of another type have no cells to draw here; their slot stays empty and the rows below
    // keep their places.
    if (!row) continue;
    for (size_t j = 0; j < row->Cells.size() && j < ColumnWidths.size(); ++j) {
      float cx = columnLeft(j);
      // Each cell is clipped 5 pixels short of its column, so a long text leaves a gap before the
      // next one.
      MenuClip(cx, y, w * ColumnWidths[j] - 5, h + 10);
      White();
      MenuDrawText(row->Cells[j], cx, rowY);
    }
  }
  White();
  MenuResetClip();
  return 0;
}

// Render, RowAt and Focus share this position, so drawn rows, clicks and the cursor agree. With
// top = 50 it gives 60 without titles, and 50 + 8 + 14 + 4 = 76 with titles in a font 14 high.
float TListMenuElement::RowsTop(float top) const {
  const float inner = top + 8;
  return ColumnNames.empty() ? float(int(inner + 2)) : float(int(inner + float(MenuTextHeight(" ")) + 4));
}

int TListMenuElement::RowAt(float px, float py) const {
  // The left and top edges belong to the box, the right edge does not, and the lowest 8 pixels are
  // left out as margin.
  if (px < X || px >= X + Width || py < Y || py >= Y + Height - 8) return -1;
  const float top = RowsTop(Y);
  // Needed before the division: a point 5 pixels above the rows gives -5 / 16, which is cut to 0
  // and would hit the first row.
  if (py < top) return -1;
  // With rows from 60, itemHeight 16 and ItemOffset 3, a click at y = 95 gives 3 + 35 / 16 = 5.
  const int i = ItemOffset + int((py - top) / float(std::max(1, itemHeight)));
  // Before the first drawing ItemsPerPage is 0: every row that fits the box is shown.
  if (ItemsPerPage > 0 && i >= ItemOffset + ItemsPerPage) return -1;
  return i >= 0 && i < int(Items.size()) ? i : -1;
}

int TListMenuElement::Update(float fade, float x, float y, float w, float h) {
  if (!Ready(fade) || !GUIBindedKeyHit("fire")) return 0;
  // A click acts on the row it lands on, not on the one highlighted before.
  if (GUIBindedClickHit("fire")) {
    const int row = RowAt(float(MouseX()), float(MouseY()));
    if (row < 0) return 0;
    // The selection and the cursor move before the event is posted, because the event names the
    // list and its receiver has to read the row from SelectedIndex.
    SelectedIndex = row;
    Focus();
  }
  EmitMenuEvent(EVENT_MENUACTION, shared_from_this());
  return 0;
}

int TListMenuElement::CursorUp() {
  // Returns 0 and changes nothing at the first row; a move returns 1. The list does not wrap,
  // unlike the choice box and the tabs.
  if (SelectedIndex <= 0) return 0;
  SelectedIndex -= 1;
  // One step is enough to bring the row back into view when the selection was on the page before
  // the move.
  if (SelectedIndex < ItemOffset) ItemOffset -= 1;
  Focus();
  return 1;
}

int TListMenuElement::CursorDown() {
  if (SelectedIndex >= int(Items.size()) - 1) return 0;
  SelectedIndex += 1;
  // With 6 rows per page and offset 0, moving to row 6 raises the offset to 1, so rows 1 to 6 are
  // shown. The offset is settled before Focus, which uses it.
  if (SelectedIndex - ItemOffset >= ItemsPerPage) ItemOffset += 1;
  Focus();
  return 1;
}

int TListMenuElement::Focus() {
  int rowTop = int(RowsTop(Y));
  // Aims at the middle of the selected row: with rows from 60, itemHeight 16, SelectedIndex 5 and
  // ItemOffset 3, y is 60 + 8 + 32 = 100.
  TMenuScreen::MoveCursorTo(X - 3, float(rowTop + itemHeight / 2 + (SelectedIndex - ItemOffset) * itemHeight));
  return 0;
}

// ---------------------------------------------------------------- tab strip

std::shared_ptr<TTabberMenuElement> TTabberMenuElement::Create(std::vector<std::string> tabs, float x, float y,
                                                               float w, float h, TMenuScreen* screen) {
  auto e = Make<TTabberMenuElement>(x, y, w, h);
  e->Tabs = std::move(tabs);
  e->Attach(screen);
  return e;
}

// Must advance as Render does: text width plus 8 of padding plus 5 of gap. Tabs 30 and 42 wide put
// tab 2 at 43 + 55 = 98. An index past the end gives the offset after the last tab.
int TTabberMenuElement::TabOffset(int index) const {
  int offset = 0;
  for (int i = 0; i < index && size_t(i) < Tabs.size(); ++i) offset += MenuTextWidth(Tabs[size_t(i)]) + 13;
  return offset;
}

int TTabberMenuElement::Render(float fade, float x, float y, float w, float h) {
  float tx = x;
  for (size_t i = 0; i < Tabs.size(); ++i) {
    bool selected = int(i) == SelectedIndex;
    int cw = MenuTextWidth(Tabs[i]);
    if (selected) MenuSetColor(23, 26, 29);
    else MenuSetColor(43, 41, 50);
    // The tab is 8 pixels wider than its text, which is drawn 4 pixels in and so has equal room on
    // both sides.
    MenuDrawRect(tx, y, float(cw + 8), h);
    int grey = selected ? 255 : 120;
    MenuSetColor(grey, grey, grey);
    MenuDrawText(Tabs[i], tx + 4, y + h / 2 - float(MenuTextHeight(Tabs[i]) / 2));
    tx += float(cw + 13);
  }
  White();
  return 0;
}

int TTabberMenuElement::CursorLeft() {
  // With no tabs there is nothing to select; going on would set SelectedIndex to -1.
  if (Tabs.empty()) return 0;
  SelectedIndex -= 1;
  if (SelectedIndex < 0) SelectedIndex = int(Tabs.size()) - 1;
  PlayMenuSound(MenuMedia().ClickSound);
  EmitMenuEvent(EVENT_MENUACTION, shared_from_this());
  Focus();
  return 1;
}

int TTabberMenuElement::CursorRight() {
  if (Tabs.empty()) return 0;
  SelectedIndex += 1;
  // Wraps from the last tab to the first. Focus is called afterwards so that the cursor goes to
  // the new tab.
  if (SelectedIndex >= int(Tabs.size())) SelectedIndex = 0;
  PlayMenuSound(MenuMedia().ClickSound);
  EmitMenuEvent(EVENT_MENUACTION, shared_from_this());
  Focus();
  return 1;
}

// Puts the cursor 3 pixels left of the selected tab at half height. It has to be called again when
// SelectedIndex changes, as both cursor methods do.
int TTabberMenuElement::Focus() {
  TMenuScreen::MoveCursorTo(X - 3 + float(TabOffset(SelectedIndex)), Y + Height / 2);
  return 0;
}
