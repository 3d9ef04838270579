// The menu widgets: buttons, pictures, texts, rectangles, text blocks, text
// boxes, canvases, check boxes, choice boxes, sliders, progress bars, lists
// and tab strips. Each static Create builds the widget, sets its rectangle
// (virtual pixels) and appends it to the screen's Elements (a null screen,
// where allowed, leaves it free-standing):
//
//   auto start = TButtonMenuElement::Create("Start Game", 100, 135, 115, 16, this, nullptr);
//   ...in ProcessEvent: if (EventID() == EVENT_MENUACTION && EventFrom(start.get())) ...
//
// Widgets react to the focus and to the actions "fire", "left", "right",
// "up" and "down" (GUIBindedKeyHit / GUIBindedKeyDown), draw with the shared
// menu media and report with EVENT_MENUACTION (or EVENT_MENUTEXTENTER).
// Screens read and write the public fields directly.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "ui/Menu.h"

class TButtonMenuElement : public TMenuElement {
  RF_CLASS(TButtonMenuElement, TMenuElement)
 public:
  static constexpr int SELECT_FLASH_INTERVAL = 50;   // ms
  static constexpr int SELECT_FLASH_DURATION = 300;  // ms between the press and its event
  TButtonMenuElement();
  std::string Text;
  int32_t _selecting = 0;
  int32_t _selectTimer = 0;
  ImageRef Image;  // frame 0 unfocused, 1 focused; null: the button frames
  // image may be null.
  static std::shared_ptr<TButtonMenuElement> Create(const std::string& text, float x, float y, float w, float h,
                                                    TMenuScreen* screen, ImageRef image);
  int Render(float fade, float x, float y, float w, float h) override;
  int Update(float fade, float x, float y, float w, float h) override;
};

class TImageMenuElement : public TMenuElement {
  RF_CLASS(TImageMenuElement, TMenuElement)
 public:
  ImageRef Image;
  int32_t TransitionByAlpha = 0;
  int32_t Red = 255, Green = 255, Blue = 255;
  static std::shared_ptr<TImageMenuElement> Create(ImageRef image, float x, float y, float w, float h,
                                                   TMenuScreen* screen);
  int RenderInternal(float fade) override;
  int Render(float fade, float x, float y, float w, float h) override;
};

class TTextMenuElement : public TMenuElement {
  RF_CLASS(TTextMenuElement, TMenuElement)
 public:
  std::string Text;
  int32_t Red = 255, Green = 255, Blue = 255;
  static std::shared_ptr<TTextMenuElement> Create(const std::string& text, float x, float y, TMenuScreen* screen,
                                                  int r, int g, int b);
  // A label whose drawn text ends a pixel above boxY (the box it names),
  // whatever the menu font's height.
  static std::shared_ptr<TTextMenuElement> CreateAbove(const std::string& text, float x, float boxY,
                                                       TMenuScreen* screen, int r, int g, int b);
  int Render(float fade, float x, float y, float w, float h) override;
};

class TRectMenuElement : public TMenuElement {
  RF_CLASS(TRectMenuElement, TMenuElement)
 public:
  int32_t Red = 255, Green = 255, Blue = 255;
  static std::shared_ptr<TRectMenuElement> Create(float x, float y, float w, float h, TMenuScreen* screen, int r,
                                                  int g, int b);
  int Render(float fade, float x, float y, float w, float h) override;
};

class TTextBlockMenuElement : public TMenuElement {
  RF_CLASS(TTextBlockMenuElement, TMenuElement)
 public:
  std::string Text;
  int32_t Red = 180, Green = 180, Blue = 180;
  static std::shared_ptr<TTextBlockMenuElement> Create(const std::string& text, float x, float y, float w, float h,
                                                       TMenuScreen* screen, int r, int g, int b);
  int Render(float fade, float x, float y, float w, float h) override;
};

class TTextBoxMenuElement : public TMenuElement {
  RF_CLASS(TTextBoxMenuElement, TMenuElement)
 public:
  std::string Text;
  int32_t ShiftFocusOnEnter = 1;  // Enter moves the focus on; 0: posts EVENT_MENUTEXTENTER
  int32_t StripSpecial = 0;       // keep only letters, digits and "_"
  std::string FillChar;           // shown in place of each character (passwords)
  int32_t ReadOnly = 0;
  static std::shared_ptr<TTextBoxMenuElement> Create(float x, float y, float w, float h, TMenuScreen* screen);
  // What the box shows: Text, or FillChar repeated to Text's length.
  std::string ShownText() const;
  int Render(float fade, float x, float y, float w, float h) override;
  int32_t _readTick = -2;         // TMenuScreen::UpdateCount when it last read
  // Reads the typed characters while ready and the console is in; what was
  // queued before its first ready tick is thrown away.
  int Update(float fade, float x, float y, float w, float h) override;
  int TakesText() const override { return ReadOnly == 0 ? 1 : 0; }
};

class TCanvasMenuElement : public TMenuElement {
  RF_CLASS(TCanvasMenuElement, TMenuElement)
 public:
  using TRenderFunction = std::function<void(TCanvasMenuElement& canvas, float fade, float x, float y, float w, float h)>;
  int32_t Selected = 0;
  int32_t CanSelect = 0;
  TRenderFunction OnRender;
  static std::shared_ptr<TCanvasMenuElement> Create(float x, float y, float w, float h, TMenuScreen* screen);
  int Render(float fade, float x, float y, float w, float h) override;
  int Update(float fade, float x, float y, float w, float h) override;
  int CursorLeft() override { return Selected == 1 ? 1 : 0; }
  int CursorRight() override { return Selected == 1 ? 1 : 0; }
  int CursorUp() override { return Selected == 1 ? 1 : 0; }
  int CursorDown() override { return Selected == 1 ? 1 : 0; }
};

class TCheckBoxMenuElement : public TMenuElement {
  RF_CLASS(TCheckBoxMenuElement, TMenuElement)
 public:
  std::string Text;
  int32_t Checked = 0;
  static std::shared_ptr<TCheckBoxMenuElement> Create(const std::string& text, float x, float y, float w, float h,
                                                      TMenuScreen* screen);
  int Render(float fade, float x, float y, float w, float h) override;
  int Update(float fade, float x, float y, float w, float h) override;
};

class TComboMenuElement : public TMenuElement {
  RF_CLASS(TComboMenuElement, TMenuElement)
 public:
  static constexpr int HIGHLIGHT_DURATION = 150;  // ms an arrow lights up
  std::vector<std::string> Choices;
  std::vector<ObjectRef> ChoicesMetaData;
  int32_t SelectedIndex = 0;
  int32_t _highlightLeftTimer = 0, _highlightRightTimer = 0;
  static std::shared_ptr<TComboMenuElement> Create(float x, float y, float w, float h, TMenuScreen* screen);
  void AddItem(const std::string& text, ObjectRef metaData);
  int Render(float fade, float x, float y, float w, float h) override;
  int CursorLeft() override;
  int CursorRight() override;
};

class TSliderMenuElement : public TMenuElement {
  RF_CLASS(TSliderMenuElement, TMenuElement)
 public:
  float Value = 0.5f;             // 0..1
  float ValueIncrement = 0.01f;   // per tick while "left" or "right" is held
  static std::shared_ptr<TSliderMenuElement> Create(float x, float y, float w, float h, TMenuScreen* screen);
  int Render(float fade, float x, float y, float w, float h) override;
  int Update(float fade, float x, float y, float w, float h) override;
  int CursorLeft() override { return 1; }
  int CursorRight() override { return 1; }
};

class TProgressMenuElement : public TMenuElement {
  RF_CLASS(TProgressMenuElement, TMenuElement)
 public:
  float Value = 0, MinValue = 0, MaxValue = 100;
  std::string Text;  // label; empty: "Value/MaxValue"
  int32_t Red = 255, Green = 194, Blue = 14;
  static std::shared_ptr<TProgressMenuElement> Create(float x, float y, float w, float h, TMenuScreen* screen);
  // The label drawn over the bar (outlined).
  std::string Label() const;
  int Render(float fade, float x, float y, float w, float h) override;
};

// A row of a list: one text per column.
class TListMenuRow : public TObject {
  RF_CLASS(TListMenuRow, TObject)
 public:
  std::vector<std::string> Cells;
  static std::shared_ptr<TListMenuRow> Create(std::vector<std::string> cells);
};

class TListMenuElement : public TMenuElement {
  RF_CLASS(TListMenuElement, TMenuElement)
 public:
  using TRenderItemFunction =
      std::function<void(TListMenuElement& list, const ObjectRef& item, int selected, float x, float y, float w, float h)>;
  std::vector<ObjectRef> Items;  // TListMenuRow rows unless OnRenderItem draws them
  int32_t SelectedIndex = 0;
  std::vector<std::string> ColumnNames;
  std::vector<float> ColumnWidths;  // fractions of the inner width
  int32_t ItemOffset = 0;           // first row shown
  int32_t ItemsPerPage = 0;         // recomputed by every Render
  int32_t itemHeight = 0;
  float itemSpacing = 2.0f;
  TRenderItemFunction OnRenderItem;
  static std::shared_ptr<TListMenuElement> Create(float x, float y, float w, float h, TMenuScreen* screen);
  void AddColumn(const std::string& name, float widthFraction);
  void AddItem(ObjectRef item);
  // Empties Items; the selection and the offset stay.
  void Clear();
  // The top of the first row shown when the list's box starts at top.
  float RowsTop(float top) const;
  // The index of the item whose row is shown at a virtual point; -1 for
  // none (the titles, the room below the last row, outside the box).
  int RowAt(float px, float py) const;
  int Render(float fade, float x, float y, float w, float h) override;
  // "fire" reports the selected row; a click selects the row under the
  // pointer first, and a click on no row reports nothing.
  int Update(float fade, float x, float y, float w, float h) override;
  int CursorUp() override;
  int CursorDown() override;
  int Focus() override;
};

class TTabberMenuElement : public TMenuElement {
  RF_CLASS(TTabberMenuElement, TMenuElement)
 public:
  std::vector<std::string> Tabs;
  int32_t SelectedIndex = 0;
  static std::shared_ptr<TTabberMenuElement> Create(std::vector<std::string> tabs, float x, float y, float w,
                                                    float h, TMenuScreen* screen);
  // Left edge of a tab relative to X.
  int TabOffset(int index) const;
  int Render(float fade, float x, float y, float w, float h) override;
  int CursorLeft() override;
  int CursorRight() override;
  int Focus() override;
};
