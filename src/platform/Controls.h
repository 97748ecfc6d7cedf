// Controls: the window side of the component layer, over real Win32 windows.
//
// Class index:
//   TControlStyle      cs* flags saying how a control behaves (capture, clicks, opaque...)
//   TMouseEvent, TMouseMoveEvent, TKeyEvent   event closures
//   TControl           a visual component: bounds, visibility, caption, font, colour,
//                      auto-size, mouse and key dynamic methods with their events,
//                      the replaceable WindowProc -> WndProc -> Dispatch -> DefaultHandler
//   TControlCanvas     a canvas that takes a window DC when drawn on outside a paint
//   TWinControl        a control with its own window, created on demand; one window
//                      procedure for all of them routes every message to WindowProc;
//                      paints itself off screen, its windowless children over that, and
//                      hands those children their mouse input by hit test; keeps its
//                      windowed children's tab order and the keyboard cues' state
//   TCustomControl     a windowed control that draws itself in Paint on its Canvas
//   TGraphicControl    a windowless control that draws in Paint on its parent's surface
//
// Painting: a windowed control that draws itself paints its client area into
// an off-screen bitmap and copies that to the screen in one piece. The bitmap
// starts as a copy of what the window shows, WM_ERASEBKGND then goes through
// WindowProc with the bitmap's DC (the default fills it with Color unless the
// control is csOpaque; a handler that swallows it leaves the old picture), then
// the control's own drawing, then every visible windowless child in the order
// it joined the parent, each with the origin moved to its bounds and clipped
// to them. A windowless child that blends over "what its parent painted"
// therefore reads real pixels.
//
// Keyboard: Tab and Shift+Tab that the focused control does not take move the
// focus to the next shown, enabled tab stop of its form in tab order (the
// form's CM_DIALOGKEY); Esc is offered to the form's controls. The keyboard
// cues (the focus rectangle, UISF_HIDEFOCUS) follow WM_CHANGEUISTATE and
// WM_UPDATEUISTATE as the system's dialogs keep them: a child asks its
// top-level window, which tells every window below it; UIS_INITIALIZE hides
// them, and Tab, Space, Enter and the arrow keys show the focus from then on. The state lives in the layer,
// so every window of a form agrees on it whatever the system's own windows do.
#pragma once

#include "platform/Classes.h"
#include "platform/Graphics.h"
#include "platform/Handles.h"
#include "platform/Messages.h"
#include "platform/Types.h"

#include <windows.h>

#include <functional>
#include <memory>
#include <vector>

class TWinControl;
class TControlCanvas;
class TAccessibleWindow;
// A windowed control's accessible object is let go of with the control; a
// screen reader that still holds it gets RPC_E_DISCONNECTED from then on.
struct TAccessibleRelease {
  void operator()(TAccessibleWindow* Object) const;
};

using TControlStyle = unsigned;
// The control may hold more controls (a form, a panel).
inline constexpr TControlStyle csAcceptsControls = 0x0001;
// The left button captures the mouse while it is held, so a drag that leaves
// the control still reports its moves and its release to the control.
inline constexpr TControlStyle csCaptureMouse = 0x0002;
// A left button released over the control after going down on it is a click.
inline constexpr TControlStyle csClickEvents = 0x0004;
// Caption is also the window's text.
inline constexpr TControlStyle csSetCaption = 0x0008;
// The control covers its whole area when it paints: nothing is filled under it.
inline constexpr TControlStyle csOpaque = 0x0010;
inline constexpr TControlStyle csDoubleClicks = 0x0020;

using TMouseEvent = std::function<void(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y)>;
using TMouseMoveEvent = std::function<void(TObject* Sender, TShiftState Shift, int X, int Y)>;
using TKeyEvent = std::function<void(TObject* Sender, WORD& Key, TShiftState Shift)>;

// ---------------------------------------------------------------------------
class TControl : public TComponent {
 public:
  explicit TControl(TComponent* AOwner);
  ~TControl() override;
  String ClassName() const override { return L"TControl"; }

  // Bounds in the parent's client coordinates (a form's in screen coordinates;
  // a form's Width and Height are those of its whole window).
  int Left() const { return FLeft; }
  void SetLeft(int Value) { SetBounds(Value, FTop, FWidth, FHeight); }
  int Top() const { return FTop; }
  void SetTop(int Value) { SetBounds(FLeft, Value, FWidth, FHeight); }
  int Width() const { return FWidth; }
  void SetWidth(int Value) { SetBounds(FLeft, FTop, Value, FHeight); }
  int Height() const { return FHeight; }
  void SetHeight(int Value) { SetBounds(FLeft, FTop, FWidth, Value); }
  // Moves and sizes the control in one step. With AutoSize on, CanAutoSize
  // may change the size asked for first. Negative sizes count as 0.
  virtual void SetBounds(int ALeft, int ATop, int AWidth, int AHeight);
  TRect BoundsRect() const { return Bounds(FLeft, FTop, FWidth, FHeight); }
  void SetBoundsRect(const TRect& R) { SetBounds(R.Left, R.Top, R.Width(), R.Height()); }
  // The drawing area in the control's own coordinates.
  virtual TRect ClientRect() const;
  int ClientWidth() const { return ClientRect().Width(); }
  int ClientHeight() const { return ClientRect().Height(); }
  // Sizes the control so that its client area gets the given size.
  void SetClientWidth(int Value);
  void SetClientHeight(int Value);
  // Client point <-> screen point.
  TPoint ClientToScreen(TPoint P) const;
  TPoint ScreenToClient(TPoint P) const;

  TAlign Align() const { return FAlign; }
  void SetAlign(TAlign Value);
  bool AutoSize() const { return FAutoSize; }
  virtual void SetAutoSize(bool Value);

  bool Visible() const { return FVisible; }
  void SetVisible(bool Value);
  void Show() { SetVisible(true); }
  void Hide() { SetVisible(false); }
  bool Enabled() const { return FEnabled; }
  virtual void SetEnabled(bool Value);

  const String& Caption() const { return FCaption; }
  void SetCaption(const String& Value);
  // The control's own font; changing it clears ParentFont.
  TFont* Font() const { return FFont.get(); }
  void SetFont(TFont* Value) { FFont->Assign(Value); }
  // While true the control's font follows its parent's.
  bool ParentFont() const { return FParentFont; }
  void SetParentFont(bool Value);
  TColor Color() const { return FColor; }
  void SetColor(TColor Value);
  // Stored for callers; this layer shows no tooltips.
  const String& Hint() const { return FHint; }
  void SetHint(const String& Value) { FHint = Value; }
  bool ShowHint() const { return FShowHint; }
  void SetShowHint(bool Value) { FShowHint = Value; }

  TControlStyle ControlStyle() const { return FControlStyle; }
  void SetControlStyle(TControlStyle Value) { FControlStyle = Value; }

  TWinControl* Parent() const { return FParent; }
  // Joins the parent's list of controls at its end (so it paints after, and
  // is hit-tested before, the children that joined earlier).
  virtual void SetParent(TWinControl* AParent);

  // Every message of the control goes to WindowProc. It starts as WndProc;
  // a replacement usually keeps the old value and passes messages on to it.
  const TWndMethod& WindowProc() const { return FWindowProc; }
  void SetWindowProc(TWndMethod Value) { FWindowProc = std::move(Value); }
  // Sends a message straight to WindowProc and answers its result.
  LRESULT Perform(UINT Msg, WPARAM WParam = 0, LPARAM LParam = 0);
  // The message-method lookup: the message methods of the control's classes
  // first (a subclass handles its messages and passes the rest to its base),
  // then DefaultHandler. Message points at a TMessage.
  virtual void Dispatch(void* Message);
  // What happens to a message no message method took: the window's own
  // procedure for windowed controls, nothing (result 0) for windowless ones.
  virtual void DefaultHandler(void* Message);

  // A repaint later (when the window next paints).
  virtual void Invalidate();
  // Paints what is invalid now.
  virtual void Update();
  void Repaint() {
    Invalidate();
    Update();
  }

  // What screen readers and UI automation are told of the control
  // (Accessibility.h). A control whose role is 0 is not shown to them.
  virtual LONG AccessibleRole() const { return 0; }
  // The text as the user sees it.
  virtual String AccessibleName() const { return FCaption; }
  // The value of a control that holds one (an edit box's text, a bar's per
  // cent); false for one that does not.
  virtual bool AccessibleValue(String&) const { return false; }
  // The name of the default action ("Press"); empty when there is none.
  virtual String AccessibleDefaultAction() const { return String(); }
  // Carries the default action out (posted by the accessible object, so it
  // runs after the screen reader's call has returned).
  virtual void DoAccessibleDefaultAction() {}
  // The control's child id in its parent's accessible object: unique in the
  // process and fixed for the control's life.
  LONG AccessibleId() const { return FAccessibleId; }

  const TNotifyEvent& OnClick() const { return FOnClick; }
  void SetOnClick(TNotifyEvent Value) { FOnClick = std::move(Value); }
  const TMouseEvent& OnMouseDown() const { return FOnMouseDown; }
  void SetOnMouseDown(TMouseEvent Value) { FOnMouseDown = std::move(Value); }
  const TMouseMoveEvent& OnMouseMove() const { return FOnMouseMove; }
  void SetOnMouseMove(TMouseMoveEvent Value) { FOnMouseMove = std::move(Value); }
  const TMouseEvent& OnMouseUp() const { return FOnMouseUp; }
  void SetOnMouseUp(TMouseEvent Value) { FOnMouseUp = std::move(Value); }
  const TKeyEvent& OnKeyDown() const { return FOnKeyDown; }
  void SetOnKeyDown(TKeyEvent Value) { FOnKeyDown = std::move(Value); }
  const TKeyEvent& OnKeyUp() const { return FOnKeyUp; }
  void SetOnKeyUp(TKeyEvent Value) { FOnKeyUp = std::move(Value); }
  const TNotifyEvent& OnEnter() const { return FOnEnter; }
  void SetOnEnter(TNotifyEvent Value) { FOnEnter = std::move(Value); }
  const TNotifyEvent& OnExit() const { return FOnExit; }
  void SetOnExit(TNotifyEvent Value) { FOnExit = std::move(Value); }

 protected:
  // Turns mouse messages into MouseDown/MouseMove/MouseUp/Click (capturing the
  // mouse for csCaptureMouse), then hands every message to Dispatch.
  virtual void WndProc(TMessage& Message);

  // Asked by SetBounds while AutoSize is on: may change the size proposed;
  // true applies the answer.
  virtual bool CanAutoSize(int& NewWidth, int& NewHeight);
  // Runs the size through SetBounds again (for AutoSize after a change).
  void AdjustSize();

  // The dynamic methods: each fires its event when it is assigned.
  virtual void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y);
  virtual void MouseMove(TShiftState Shift, int X, int Y);
  virtual void MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y);
  virtual void Click();
  virtual void KeyDown(WORD& Key, TShiftState Shift);
  virtual void KeyUp(WORD& Key, TShiftState Shift);
  virtual void DoEnter();
  virtual void DoExit();

  // Reactions to property changes.
  virtual void FontChanged();
  virtual void TextChanged();
  virtual void VisibleChanged();
  virtual void EnabledChanged();
  virtual void ColorChanged();
  // The control moved or changed size (after the fields were set).
  virtual void BoundsChanged(const TRect& OldBounds);

  // Holds or lets go of the mouse (see csCaptureMouse).
  virtual void SetMouseCapture(bool Value);
  virtual bool MouseCapture() const;

  // The control is a child window of its own (TWinControl) or windowless.
  virtual bool IsWindowed() const { return false; }
  // The control's canvas, for controls that have one.
  virtual TControlCanvas* ControlCanvas() { return nullptr; }
  // Gives back a window DC the canvas took outside a paint (its window or
  // origin is about to change).
  void FreeCanvasDC();

 private:
  friend class TWinControl;
  friend class TControlCanvas;
  friend class TAccessibleWindow;

  void ParentFontChanged();
  void HookFont();

  TWinControl* FParent = nullptr;
  int FLeft = 0;
  int FTop = 0;
  int FWidth = 0;
  int FHeight = 0;
  TAlign FAlign = alNone;
  bool FAutoSize = false;
  bool FVisible = true;
  bool FEnabled = true;
  String FCaption;
  std::unique_ptr<TFont> FFont;
  bool FParentFont = true;
  // Set while the parent's font is copied in, so the copy keeps ParentFont.
  bool FInheritingFont = false;
  TColor FColor = clBtnFace;
  String FHint;
  bool FShowHint = false;
  TControlStyle FControlStyle = csCaptureMouse | csClickEvents | csSetCaption | csDoubleClicks;
  LONG FAccessibleId;
  // The left button went down on the control and has not come up.
  bool FClicked = false;
  TWndMethod FWindowProc;

  TNotifyEvent FOnClick;
  TMouseEvent FOnMouseDown;
  TMouseMoveEvent FOnMouseMove;
  TMouseEvent FOnMouseUp;
  TKeyEvent FOnKeyDown;
  TKeyEvent FOnKeyUp;
  TNotifyEvent FOnEnter;
  TNotifyEvent FOnExit;
};

// ---------------------------------------------------------------------------
// The canvas of a control. Bound to the paint surface while the control
// paints; drawn on at other times it takes a DC of the control's window (a
// windowless control's: its parent's, with the origin moved to the control
// and clipped to it). Such a DC is given back once the outermost message
// being handled on this thread is done (or when the window goes).
class TControlCanvas : public TCanvas {
 public:
  explicit TControlCanvas(TControl* Control) : FControl(Control) {}
  ~TControlCanvas() override;
  String ClassName() const override { return L"TControlCanvas"; }

  // Lets go of a window DC taken by CreateHandle (nothing while painting).
  void FreeWindowDC();
  // Gives back every window DC taken on this thread (end of a message).
  static void FreeThreadWindowDCs();

 protected:
  void CreateHandle() override;

 private:
  friend class TCustomControl;
  friend class TGraphicControl;
  // Binds the canvas to a paint surface for one scope, and unbinds it after.
  class PaintBinding {
   public:
    PaintBinding(TControlCanvas& Canvas, HDC DC);
    PaintBinding(const PaintBinding&) = delete;
    PaintBinding& operator=(const PaintBinding&) = delete;
    ~PaintBinding();

   private:
    TControlCanvas& FCanvas;
  };

  TControl* FControl;
  UniqueWindowDC FWindowDC;
  bool FPainting = false;
};

// ---------------------------------------------------------------------------
class TWinControl : public TControl {
 public:
  explicit TWinControl(TComponent* AOwner);
  ~TWinControl() override;
  String ClassName() const override { return L"TWinControl"; }

  // The control's window, created (with its parent's) on first use.
  HWND Handle();
  bool HandleAllocated() const { return FHandle != nullptr; }
  void HandleNeeded() { Handle(); }
  // Destroys the window (children first); the object stays and makes a new
  // window when next asked.
  void DestroyHandle();

  bool Focused() const;
  virtual bool CanFocus() const;
  void SetFocus();
  bool TabStop() const { return FTabStop; }
  void SetTabStop(bool Value);
  // The place among the parent's windowed children that Tab follows, 0 first;
  // they start in the order they joined. Setting moves the control there
  // (clamped to the list) and the others after it one place on. -1 without
  // a parent.
  int TabOrder() const;
  void SetTabOrder(int Value);
  // The windowed child after Current (before it, going back) in tab order
  // that can take the focus, and is a tab stop when CheckTabStop; around the
  // end to the start. Current null or not a child: from the first (the
  // last). Null when no child can take it.
  TWinControl* FindNextControl(TWinControl* Current, bool GoForward, bool CheckTabStop) const;
  // Moves the focus to FindNextControl's answer; false when there is none.
  bool SelectNext(TWinControl* Current, bool GoForward, bool CheckTabStop);

  // The keyboard cues hidden in this window: UISF_HIDEFOCUS, UISF_HIDEACCEL
  // (WM_QUERYUISTATE answers them). Nothing is hidden at first; a child
  // window starts with its parent's.
  WORD UIState() const { return FUIState; }

  // The child controls, in the order they joined.
  int ControlCount() const { return static_cast<int>(FControls.size()); }
  TControl* Controls(int Index) const;
  // The topmost visible windowless child under P (client coordinates): the
  // one that joined last wins; disabled ones are passed over unless allowed.
  TControl* ControlAtPos(TPoint P, bool AllowDisabled) const;

  TRect ClientRect() const override;
  void DefaultHandler(void* Message) override;
  // Also answers WM_GETOBJECT for a control with a role, and carries out a
  // child's default action that its accessible object posted.
  void Dispatch(void* Message) override;
  void Invalidate() override;
  void Update() override;
  void SetParent(TWinControl* AParent) override;

  // The control's accessible object (Accessibility.h), made on first use and
  // owned by the control.
  TAccessibleWindow* AccessibleObject();

 protected:
  struct TCreateParams {
    // Empty: the layer's own window class; else a system class to subclass.
    String WinClassName;
    String Caption;
    DWORD Style = 0;
    DWORD ExStyle = 0;
    int X = 0;
    int Y = 0;
    int Width = 0;
    int Height = 0;
    HWND WndParent = nullptr;
  };
  virtual void CreateParams(TCreateParams& Params);
  // Creates the window from CreateParams, then the children's windows.
  virtual void CreateWnd();
  // After the window exists: a chance to send it its initial settings.
  virtual void InitializeWnd() {}

  // Focus and keys to the dynamic methods (a key not taken there that works
  // the window goes to the form as CM_DIALOGKEY); mouse messages to the
  // windowless child under the pointer (or holding the capture); then
  // TControl::WndProc.
  void WndProc(TMessage& Message) override;
  // The keyboard cues' state changed (UIState); the focused control redraws.
  virtual void UIStateChanged() {}

  // Whether the window is drawn by this layer (off screen, with windowless
  // children) or by a system window class.
  bool PaintsItself() const { return FSystemClass == false; }
  // Draws the control's own picture on DC (client coordinates).
  virtual void PaintWindow(HDC DC);
  // Draws the visible windowless children over DC, in the order they joined.
  void PaintControls(HDC DC);
  // The off-screen paint onto Target (a paint DC or a WM_PRINTCLIENT DC).
  void PaintHandler(HDC Target);

  // Message methods.
  virtual void WMPaint(TMessage& Message);
  virtual void WMEraseBkgnd(TMessage& Message);
  virtual void WMWindowPosChanged(TMessage& Message);

  void FontChanged() override;
  void TextChanged() override;
  void VisibleChanged() override;
  void EnabledChanged() override;
  void BoundsChanged(const TRect& OldBounds) override;
  void SetMouseCapture(bool Value) override;
  bool MouseCapture() const override;
  bool IsWindowed() const override { return true; }

  // Lays out the children whose Align is not alNone: top, bottom, left and
  // right ones in that order along the edges, then alClient ones over the rest.
  virtual void AlignControls();
  // Reads the window's real bounds back (the system may move or size it).
  void UpdateBounds();

 private:
  friend class TControl;
  friend class TControlCanvas;
  static LRESULT CALLBACK StaticWndProc(HWND Wnd, UINT Msg, WPARAM WParam, LPARAM LParam);
  static void RegisterWindowClass();

  void InsertControl(TControl* Control);
  void RemoveControl(TControl* Control);
  // Marks part of the client area for repainting (a windowless child's bounds).
  void InvalidateArea(const TRect& Area);
  // Routes a mouse message to a windowless child; false when none takes it.
  bool RouteMouseToChild(TMessage& Message);
  // Clears the link to the window and gives the window its own procedure back.
  void Unlink();
  // WM_CHANGEUISTATE, WM_UPDATEUISTATE and WM_QUERYUISTATE.
  void ChangeUIState(TMessage& Message);
  void UpdateUIState(TMessage& Message);

  HWND FHandle = nullptr;
  WNDPROC FDefWndProc = DefWindowProcW;
  bool FSystemClass = false;
  bool FTabStop = false;
  bool FAligning = false;
  std::vector<TControl*> FControls;
  // The windowed children in tab order.
  std::vector<TWinControl*> FTabList;
  WORD FUIState = 0;
  // The windowless child that holds the mouse while its button is down.
  TControl* FCaptureControl = nullptr;
  // The off-screen DC while PaintHandler runs: WM_ERASEBKGND with it fills.
  HDC FPaintBufferDC = nullptr;
  std::unique_ptr<TAccessibleWindow, TAccessibleRelease> FAccessible;
};

// ---------------------------------------------------------------------------
class TCustomControl : public TWinControl {
 public:
  explicit TCustomControl(TComponent* AOwner);
  ~TCustomControl() override;
  String ClassName() const override { return L"TCustomControl"; }

  // While Paint runs: the off-screen surface. At other times: the window's DC.
  TCanvas* Canvas() { return FCanvas.get(); }

 protected:
  virtual void Paint() {}
  // Binds the canvas to DC for the length of Paint (and only then).
  void PaintWindow(HDC DC) override;
  TControlCanvas* ControlCanvas() override { return FCanvas.get(); }

 private:
  std::unique_ptr<TControlCanvas> FCanvas;
};

// ---------------------------------------------------------------------------
class TGraphicControl : public TControl {
 public:
  explicit TGraphicControl(TComponent* AOwner);
  ~TGraphicControl() override;
  String ClassName() const override { return L"TGraphicControl"; }

  // While Paint runs: the parent's surface with the origin at the control's
  // top-left corner, clipped to its bounds. At other times: the parent
  // window's DC, moved and clipped the same way.
  TCanvas* Canvas() { return FCanvas.get(); }

 protected:
  virtual void Paint() {}
  TControlCanvas* ControlCanvas() override { return FCanvas.get(); }

 private:
  friend class TWinControl;
  // Paints on DC, whose origin and clipping the parent has set up.
  void PaintOn(HDC DC);

  std::unique_ptr<TControlCanvas> FCanvas;
};
