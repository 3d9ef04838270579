// The retained-mode widget toolkit: windows, labels, buttons, panels,
// progress bars, scroll bars, text boxes, scrolling text, list views, tab
// strips, combo boxes and sliders, drawn with the game's 2D graphics and
// bitmap fonts, plus three ready-made dialogs built from them.
//
// TGUIManager keeps every control in one global list in creation order. A
// control's position is relative to its parent's content origin; top-level
// controls (no parent) are updated and drawn by the manager, each control
// then walks its own children:
//
//   auto w = TGUIWindow::Create(20, 20, 200, 120, nullptr, "Server");
//   auto ok = TButton::Create(10, 40, 60, 20, w, "Ok", 0);
//   ... each client tick: TGUIManager::Update();   ... each frame: TGUIManager::Render();
//   if (ok->State == 1) ...
//
// The game's menus use the menu framework (ui/Menu.h) instead: nothing
// creates a control, so the manager's tick (run from the content service's
// client update) only switches the resolution. Work is done in window pixels
// with the pointer, the left mouse button (input code 1) and typed
// characters. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/BitmapFont.h"
#include "core/Image.h"
#include "platform/Object.h"

class TControl;
class TGUIWindow;
using ControlRef = std::shared_ptr<TControl>;

class TGUIManager {
 public:
  // Every control in creation order.
  static std::vector<ControlRef>& Controls();
  static inline std::shared_ptr<TGUIWindow> ModalWindow;  // only this window updates while set
  static inline FontRef ControlFont;                   // "pak::Bin\Fonts\GUI\control.ini"
  static inline ImageRef PointerImage;                 // "pak::Bin\Graphics\GUI\cursor.png"
  static inline int MediaLoaded = 0;

  // Once per client tick: the window's resolution, every visible and
  // enabled top-level control, then the game's virtual size again.
  static int Update();
  // The same bracket around drawing every visible top-level control; alpha,
  // colour and scale are reset after.
  static int Render();
  // Loads the pointer image once (handle at its centre).
  static int LoadMedia();
  // Disposes every control and forgets the media (tests).
  static void Reset();

  // The pointer and its left button as the controls see them this tick.
  static int PointerX();
  static int PointerY();
  static bool ButtonDown();
  static bool ButtonHit();
  // Releases of the left button since the last tick (a push button's click).
  static bool ButtonReleased();
  static inline bool _buttonWasDown = false, _buttonReleased = false, _buttonHit = false;
};

class TControl : public TObject {
  RF_CLASS(TControl, TObject)
 public:
  ControlRef Parent;  // null for top level
  float X = 0, Y = 0;  // relative to the parent's content origin
  int32_t Width = 0, Height = 0;
  int32_t IsVisible = 1, IsEnabled = 1;
  float Alpha = 1.0f;
  int32_t Red = 255, Green = 255, Blue = 255;
  ObjectRef MetaData;
  int32_t Disposed = 0;

  // x and y: the control's absolute position.
  virtual int Update(float x, float y);
  virtual int UpdateChildren(float x, float y);
  virtual int Render(float x, float y);
  virtual int RenderChildren(float x, float y);
  // Leaves the global list, with every child.
  virtual int Dispose();
  // Joins the global list and loads the control font once.
  virtual int Initialize();

  // The children (controls whose Parent is this), in creation order.
  std::vector<ControlRef> Children() const;
  // The absolute position of the control's content origin.
  void AbsolutePosition(float& x, float& y) const;
  // Offset of the children's origin from the control's own corner.
  virtual float ContentOffsetY() const { return 0; }
  bool Inside(float x, float y, float px, float py) const;

 protected:
  template <class T>
  static std::shared_ptr<T> Make(float x, float y, float w, float h, const ControlRef& parent) {
    auto c = std::make_shared<T>();
    c->X = x, c->Y = y, c->Width = int(w), c->Height = int(h), c->Parent = parent;
    c->Initialize();
    return c;
  }
};

// The toolkit's window, "TWindow" in the type registry (the C++ name
// TWindow is the platform's game window).
class TGUIWindow : public TControl {
  RF_CLASS(TGUIWindow, TControl)
 public:
  std::string Title;
  int32_t Closed = 0;
  int32_t _moving = 0;
  float _moveOffsetX = 0, _moveOffsetY = 0;
  int32_t CanClose = 1;
  int32_t CloseToggleVisible = 1;  // the close box folds the window instead
  int32_t CloseToggleFakeVisible = 1;
  int32_t FakeInvisible = 0;  // folded to its title bar
  int32_t _mouseDownLastFrame = 0;
  static std::shared_ptr<TGUIWindow> Create(float x, float y, float w, float h, const ControlRef& parent,
                                         const std::string& title);
  // Height of the title bar: the font's line height + 15.
  int TitleBarHeight() const;
  float ContentOffsetY() const override { return float(TitleBarHeight()); }
  // One manager update, then this window takes all input until disposed.
  void BeginModel();
  int Update(float x, float y) override;
  int Render(float x, float y) override;
  int Dispose() override;
};

class TLabel : public TControl {
  RF_CLASS(TLabel, TControl)
 public:
  std::string Text;
  static std::shared_ptr<TLabel> Create(float x, float y, float w, float h, const ControlRef& parent,
                                        const std::string& text);
  int Render(float x, float y) override;
};

class TButton : public TControl {
  RF_CLASS(TButton, TControl)
 public:
  enum : int { PUSH = 0, CHECKBOX = 1, RADIO = 2 };
  std::string Text;
  int32_t State = 0;  // push: 1 for the tick of the click; check and radio: ticked
  int32_t Style = PUSH;
  int32_t _pressing = 0;
  std::function<void()> OnClick;  // push style: run in the tick of the click
  static std::shared_ptr<TButton> Create(float x, float y, float w, float h, const ControlRef& parent,
                                         const std::string& text, int style);
  int Update(float x, float y) override;
  int Render(float x, float y) override;
};

class TPanel : public TControl {
  RF_CLASS(TPanel, TControl)
 public:
  using TPaint = std::function<void(float x, float y, int w, int h, TPanel& panel)>;
  int32_t Style = 0;  // 0 plain, 1 framed
  ImageRef BackgroundImage;
  TPaint OnPaint;
  static std::shared_ptr<TPanel> Create(float x, float y, float w, float h, const ControlRef& parent, int style);
  int Render(float x, float y) override;
};

class TProgressBar : public TControl {
  RF_CLASS(TProgressBar, TControl)
 public:
  using TPaint = std::function<void(float x, float y, int w, int h, TProgressBar& bar)>;
  TPaint OnPaint;
  float Value = 0;  // 0..1
  static std::shared_ptr<TProgressBar> Create(float x, float y, float w, float h, const ControlRef& parent);
  int Render(float x, float y) override;
};

class TScrollbar : public TControl {
  RF_CLASS(TScrollbar, TControl)
 public:
  static constexpr int BUTTON_SIZE = 16;
  static constexpr int LARGE_CHANGE_INTERVAL = 50;  // ms between pages while the track is held
  int32_t _buttonUpPressed = 0, _buttonDownPressed = 0;
  int32_t _changingLarge = 0, _largeChangeTimer = 0;
  float _moveBarX = 0, _moveBarY = 0;
  int32_t _movingBar = 0;
  int32_t Style = 0;  // 0 horizontal, 1 vertical
  float MaximumValue = 100, MinimumValue = 0, Value = 0;
  float SmallStep = 1, LargeStep = 10;
  static std::shared_ptr<TScrollbar> Create(float x, float y, float w, float h, const ControlRef& parent, int style);
  void SetValue(float value);  // clamped to the range
  // The track (between the step buttons) and the bar on it, along the axis.
  float TrackLength() const;
  float BarLength() const;
  float BarPosition() const;
  int Update(float x, float y) override;
  int Render(float x, float y) override;
};

class TTextBox : public TControl {
  RF_CLASS(TTextBox, TControl)
 public:
  static constexpr int CARET_REPEAT_INTERVAL = 100;  // ms between caret steps while an arrow is held
  int32_t _active = 0;
  int32_t _borderSize = 5;
  int32_t _carrotBlinkDelay = 500;
  int32_t _showCarrot = 1, _carrotTimer = 0, _carrotPosition = 0;
  int32_t _selecting = 0, _selectionStart = 0;
  int32_t _movingCarrotLeft = 0, _movingCarrotRight = 0, _movingCarrotUp = 0, _movingCarrotDown = 0;
  int32_t _movingCarrotTimer = 0;
  int32_t Style = 1;  // 1: several lines (up and down move the caret)
  std::string Text;
  int32_t MaxLength = -1;  // -1 unlimited
  std::function<void(float x, float y, TTextBox& box)> OnRender;
  float _scrollX = 0, _scrollY = 0;
  static std::shared_ptr<TTextBox> Create(float x, float y, float w, float h, const ControlRef& parent);
  // Index of the character boundary nearest to a point relative to the text's origin.
  int CharAtPosition(float x, float y) const;
  // The caret's place relative to the text's origin.
  void CaretPosition(float& x, float& y) const;
  void Activate(bool on);
  int Update(float x, float y) override;
  int Render(float x, float y) override;

 private:
  void Type(int c);
  void MoveCaret(int dx, int dy);
};

class TTextScrollBox : public TControl {
  RF_CLASS(TTextScrollBox, TControl)
 public:
  int32_t _active = 0, _borderSize = 5;
  float Offset = 0, OffsetIncrement = 0.5f;
  std::string Text;
  static std::shared_ptr<TTextScrollBox> Create(float x, float y, float w, float h, const ControlRef& parent,
                                                const std::string& text);
  int Update(float x, float y) override;
  int Render(float x, float y) override;
};

class TListViewHeader : public TObject {
  RF_CLASS(TListViewHeader, TObject)
 public:
  std::string Text;
  int32_t Width = 0;
};

class TListViewItem : public TObject {
  RF_CLASS(TListViewItem, TObject)
 public:
  std::vector<std::string> Text;  // one per column
  ObjectRef MetaData;
};

class TListView : public TControl {
  RF_CLASS(TListView, TControl)
 public:
  static constexpr int ROW_HEIGHT = 16;
  int32_t _borderSize = 3;
  std::shared_ptr<TScrollbar> _vScroll;
  std::vector<std::shared_ptr<TListViewItem>> Items;
  std::vector<std::shared_ptr<TListViewHeader>> Headers;
  int32_t SelectedIndex = -1;
  float controlRenderX = 0, controlRenderY = 0;
  std::function<void(float x, float y, TListView& list)> OnRender;
  int32_t DoNotSetScroll = 0;
  static std::shared_ptr<TListView> Create(float x, float y, float w, float h, const ControlRef& parent);
  void AddHeader(const std::string& text, int width);
  std::shared_ptr<TListViewItem> AddItem(std::vector<std::string> text, ObjectRef metaData = nullptr);
  // Top of the rows below the header strip.
  int HeaderHeight() const;
  int Update(float x, float y) override;
  int Render(float x, float y) override;
};

class TTabberPage : public TObject {
  RF_CLASS(TTabberPage, TObject)
 public:
  std::string Text;
  std::shared_ptr<TPanel> Panel;
};

class TTabber : public TControl {
  RF_CLASS(TTabber, TControl)
 public:
  static constexpr int TAB_HEIGHT = 25;
  int32_t _ignoreTabPress = 0;
  std::vector<std::shared_ptr<TTabberPage>> Pages;
  int32_t SelectedIndex = 0;
  static std::shared_ptr<TTabber> Create(float x, float y, float w, float h, const ControlRef& parent);
  // A page with its panel below the tabs.
  std::shared_ptr<TTabberPage> AddPage(const std::string& text);
  int TabWidth(int index) const;
  void SelectPage(int index);
  int Update(float x, float y) override;
  int Render(float x, float y) override;
};

class TComboBox : public TControl {
  RF_CLASS(TComboBox, TControl)
 public:
  static constexpr int MENU_HEIGHT = 100;
  std::shared_ptr<TListView> _showingMenu;
  int32_t _disposeOfMenu = 0;
  std::vector<std::string> Items;
  int32_t SelectedIndex = -1;
  std::string Text;
  static std::shared_ptr<TComboBox> Create(float x, float y, float w, float h, const ControlRef& parent);
  int Update(float x, float y) override;
  int Render(float x, float y) override;
  int Dispose() override;
};

class TSlider : public TControl {
  RF_CLASS(TSlider, TControl)
 public:
  static constexpr int BAR_WIDTH = 8, BAR_HEIGHT = 16;
  int32_t _moving = 0;
  float _moveBarX = 0;
  float MinimumValue = 0, MaximumValue = 100, TickSpacing = 10, Value = 0;
  std::string MinimumLabel = "Min", MaximumLabel = "Max";
  static std::shared_ptr<TSlider> Create(float x, float y, float w, float h, const ControlRef& parent);
  // Left edge of the bar relative to the control.
  float BarPosition() const;
  int Update(float x, float y) override;
  int Render(float x, float y) override;
};

class TMessageBox : public TObject {
  RF_CLASS(TMessageBox, TObject)
 public:
  std::shared_ptr<TGUIWindow> Window;
  std::shared_ptr<TLabel> Label;
  std::shared_ptr<TButton> OkButton, CancelButton;
  int32_t ReturnState = 0;  // 1 "Ok" or "Yes", 2 "No"
  int32_t Closed = 0;
  // type 1: "Ok"; type 2: "Yes" and "No".
  static std::shared_ptr<TMessageBox> Create(const std::string& text, const std::string& title, int type);
  // Takes a pressed button's answer and closes the window; the buttons call
  // it when clicked.
  void Poll();
};

class TProgressBox : public TObject {
  RF_CLASS(TProgressBox, TObject)
 public:
  std::shared_ptr<TGUIWindow> Window;
  std::shared_ptr<TLabel> Label;
  std::shared_ptr<TProgressBar> ProgressBar;
  static std::shared_ptr<TProgressBox> Create(const std::string& text, const std::string& title);
  void UpdateState(const std::string& text, float value);
};

class TInputBox : public TObject {
  RF_CLASS(TInputBox, TObject)
 public:
  std::shared_ptr<TGUIWindow> Window;
  std::shared_ptr<TLabel> Label;
  std::shared_ptr<TButton> OkButton;
  std::shared_ptr<TTextBox> InputBox;
  // "Ok" closes the window (Window->Closed); the text stays in InputBox.
  static std::shared_ptr<TInputBox> Create(const std::string& text, const std::string& title);
};
