#include "platform/Controls.h"

#include "platform/Accessibility.h"
#include "platform/Assert.h"
#include "platform/Forms.h"

#include <algorithm>
#include <mutex>
#include <utility>

namespace {

const wchar_t kWindowClass[] = L"PlatformControl";

// How deep this thread is in messages handled by the layer's window procedure.
thread_local int tMessageDepth = 0;
// Canvases holding a window DC they took outside a paint on this thread.
thread_local std::vector<TControlCanvas*> tCanvasesWithDC;

// Child ids of accessible objects: positive, and never given twice.
LONG NextAccessibleId() {
  static LONG last = 0;
  return InterlockedIncrement(&last);
}

// Fires an event through a copy of its closure: a handler may free the
// control that holds the event.
template <class Event, class... Args>
void Fire(const Event& event, Args&&... args) {
  if (event) {
    Event copy = event;
    copy(std::forward<Args>(args)...);
  }
}

TMouseButton ButtonOf(UINT msg) {
  switch (msg) {
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
      return mbRight;
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP:
      return mbMiddle;
    default:
      return mbLeft;
  }
}

// The keys that move about a dialog and press its buttons.
bool WorksTheWindow(WORD key) {
  switch (key) {
    case VK_TAB:
    case VK_SPACE:
    case VK_RETURN:
    case VK_LEFT:
    case VK_RIGHT:
    case VK_UP:
    case VK_DOWN:
      return true;
    default:
      return false;
  }
}

// A window's hidden keyboard cues after a WM_CHANGEUISTATE or
// WM_UPDATEUISTATE with wParam Change.
WORD ChangedUIState(WORD state, WPARAM change) {
  const WORD flags = HIWORD(change) & (UISF_HIDEFOCUS | UISF_HIDEACCEL | UISF_ACTIVE);
  switch (LOWORD(change)) {
    case UIS_SET:
      return state | flags;
    case UIS_CLEAR:
      return state & ~flags;
    case UIS_INITIALIZE:
      // A window starts without the cues until the keyboard is used. The
      // system's "underline access keys" setting is not asked: Wine turns it
      // on by default, which would put the focus on every screen from the
      // start and change the pictures of someone who only uses the mouse.
      return state | flags;
    default:
      return state;
  }
}

bool IsMouseMessage(UINT msg) {
  switch (msg) {
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP:
      return true;
    default:
      return false;
  }
}

// Puts a DC's state (origin, clipping, selected objects) back at scope end,
// also when a child's Paint throws.
class SavedDCState {
 public:
  explicit SavedDCState(HDC dc) : FDC(dc), FSaved(SaveDC(dc)) {}
  SavedDCState(const SavedDCState&) = delete;
  SavedDCState& operator=(const SavedDCState&) = delete;
  ~SavedDCState() {
    if (FSaved != 0) RestoreDC(FDC, FSaved);
  }

 private:
  HDC FDC;
  int FSaved;
};

// BeginPaint/EndPaint as one owner: EndPaint must follow every BeginPaint, or
// the window stays invalid and the caret hidden.
class PaintScope {
 public:
  explicit PaintScope(HWND wnd) : FWnd(wnd) { BeginPaint(wnd, &FPs); }
  PaintScope(const PaintScope&) = delete;
  PaintScope& operator=(const PaintScope&) = delete;
  ~PaintScope() { EndPaint(FWnd, &FPs); }
  HDC DC() const { return FPs.hdc; }

 private:
  HWND FWnd;
  PAINTSTRUCT FPs{};
};

}  // namespace

// ===========================================================================
// TControl

TControl::TControl(TComponent* AOwner)
    : TComponent(AOwner), FFont(std::make_unique<TFont>()), FAccessibleId(NextAccessibleId()) {
  FWindowProc = [this](TMessage& Message) { WndProc(Message); };
  HookFont();
}

TControl::~TControl() {
  SetComponentState(ComponentState() | csDestroying);
  if (FParent != nullptr) FParent->RemoveControl(this);
  FParent = nullptr;
}

void TControl::HookFont() {
  FFont->SetOnChange([this](TObject*) {
    if (!FInheritingFont) FParentFont = false;
    FontChanged();
  });
}

void TControl::SetBounds(int ALeft, int ATop, int AWidth, int AHeight) {
  if (FAutoSize) {
    int w = AWidth;
    int h = AHeight;
    if (CanAutoSize(w, h)) {
      AWidth = w;
      AHeight = h;
    }
  }
  AWidth = std::max(AWidth, 0);
  AHeight = std::max(AHeight, 0);
  if (ALeft == FLeft && ATop == FTop && AWidth == FWidth && AHeight == FHeight) return;
  const TRect old = BoundsRect();
  FLeft = ALeft;
  FTop = ATop;
  FWidth = AWidth;
  FHeight = AHeight;
  BoundsChanged(old);
}

void TControl::BoundsChanged(const TRect& OldBounds) {
  // A window DC taken outside a paint has its origin at the old place.
  FreeCanvasDC();
  if (FParent != nullptr) {
    if (FVisible) {
      FParent->InvalidateArea(OldBounds);
      FParent->InvalidateArea(BoundsRect());
    }
    if (FAlign != alNone) FParent->AlignControls();
  }
}

TRect TControl::ClientRect() const { return Rect(0, 0, FWidth, FHeight); }

void TControl::SetClientWidth(int Value) { SetWidth(Value + (FWidth - ClientWidth())); }

void TControl::SetClientHeight(int Value) { SetHeight(Value + (FHeight - ClientHeight())); }

TPoint TControl::ClientToScreen(TPoint P) const {
  if (IsWindowed()) {
    auto* self = static_cast<const TWinControl*>(this);
    if (self->FHandle != nullptr) {
      POINT pt = P;
      ::ClientToScreen(self->FHandle, &pt);
      return pt;
    }
  }
  if (FParent != nullptr) return FParent->ClientToScreen(TPoint(P.x + FLeft, P.y + FTop));
  return TPoint(P.x + FLeft, P.y + FTop);
}

TPoint TControl::ScreenToClient(TPoint P) const {
  const TPoint origin = ClientToScreen(TPoint(0, 0));
  return TPoint(P.x - origin.x, P.y - origin.y);
}

void TControl::SetAlign(TAlign Value) {
  if (Value == FAlign) return;
  FAlign = Value;
  if (FParent != nullptr && FAlign != alNone) FParent->AlignControls();
}

void TControl::SetAutoSize(bool Value) {
  if (Value == FAutoSize) return;
  FAutoSize = Value;
  if (FAutoSize) AdjustSize();
}

bool TControl::CanAutoSize(int&, int&) { return true; }

void TControl::AdjustSize() { SetBounds(FLeft, FTop, FWidth, FHeight); }

void TControl::SetVisible(bool Value) {
  if (Value == FVisible) return;
  FVisible = Value;
  VisibleChanged();
  NotifyAccessible(this, FVisible ? EVENT_OBJECT_SHOW : EVENT_OBJECT_HIDE);
}

void TControl::VisibleChanged() {
  if (FParent == nullptr) return;
  FParent->InvalidateArea(BoundsRect());
  if (FAlign != alNone) FParent->AlignControls();
}

void TControl::SetEnabled(bool Value) {
  if (Value == FEnabled) return;
  FEnabled = Value;
  EnabledChanged();
  NotifyAccessible(this, EVENT_OBJECT_STATECHANGE);
}

void TControl::EnabledChanged() { Invalidate(); }

void TControl::SetCaption(const String& Value) {
  if (Value == FCaption) return;
  FCaption = Value;
  TextChanged();
  NotifyAccessible(this, EVENT_OBJECT_NAMECHANGE);
}

void TControl::TextChanged() { Invalidate(); }

void TControl::SetParentFont(bool Value) {
  if (Value == FParentFont) return;
  FParentFont = Value;
  if (FParentFont) ParentFontChanged();
}

void TControl::ParentFontChanged() {
  if (!FParentFont || FParent == nullptr) return;
  struct Inheriting {
    bool& flag;
    explicit Inheriting(bool& f) : flag(f) { flag = true; }
    ~Inheriting() { flag = false; }
  } scope(FInheritingFont);
  FFont->Assign(FParent->Font());
}

void TControl::FontChanged() { Invalidate(); }

void TControl::SetColor(TColor Value) {
  if (Value == FColor) return;
  FColor = Value;
  ColorChanged();
}

void TControl::ColorChanged() { Invalidate(); }

void TControl::SetParent(TWinControl* AParent) {
  if (AParent == FParent) return;
  PLATFORM_ASSERT(AParent != this);
  FreeCanvasDC();
  if (FParent != nullptr) FParent->RemoveControl(this);
  FParent = AParent;
  if (FParent == nullptr) return;
  FParent->InsertControl(this);
  if (FParentFont) ParentFontChanged();
  if (FVisible) FParent->InvalidateArea(BoundsRect());
  if (FAlign != alNone) FParent->AlignControls();
}

LRESULT TControl::Perform(UINT Msg, WPARAM WParam, LPARAM LParam) {
  TMessage m{Msg, WParam, LParam, 0};
  // Called through a copy: a handler may free the control (and its WindowProc).
  TWndMethod proc = FWindowProc;
  if (proc)
    proc(m);
  else
    WndProc(m);
  return m.Result;
}

void TControl::Dispatch(void* Message) { DefaultHandler(Message); }

void TControl::DefaultHandler(void*) {}

void TControl::Invalidate() {
  if (FParent != nullptr && FVisible) FParent->InvalidateArea(BoundsRect());
}

void TControl::Update() {
  if (FParent != nullptr) FParent->Update();
}

void TControl::WndProc(TMessage& Message) {
  switch (Message.Msg) {
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN: {
      const TMouseButton button = ButtonOf(Message.Msg);
      if (button == mbLeft) {
        if (FControlStyle & csCaptureMouse) SetMouseCapture(true);
        if (FControlStyle & csClickEvents) FClicked = true;
      }
      MouseDown(button, KeysToShiftState(Message.WParam), MouseX(Message.LParam), MouseY(Message.LParam));
      break;
    }
    case WM_MOUSEMOVE:
      MouseMove(KeysToShiftState(Message.WParam), MouseX(Message.LParam), MouseY(Message.LParam));
      break;
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
    case WM_MBUTTONUP: {
      const TMouseButton button = ButtonOf(Message.Msg);
      const int x = MouseX(Message.LParam);
      const int y = MouseY(Message.LParam);
      bool click = false;
      if (button == mbLeft) {
        click = FClicked && ClientRect().Contains(TPoint(x, y));
        FClicked = false;
        if (FControlStyle & csCaptureMouse) SetMouseCapture(false);
      }
      MouseUp(button, KeysToShiftState(Message.WParam), x, y);
      Dispatch(&Message);
      // Last of all: a click handler may free the control.
      if (click) Click();
      return;
    }
    case WM_CAPTURECHANGED:
      // Something else took the mouse (a message box, a window drag): the
      // press under way ends without a click.
      FClicked = false;
      break;
    default:
      break;
  }
  Dispatch(&Message);
}

void TControl::SetMouseCapture(bool Value) {
  if (FParent == nullptr || FParent->FHandle == nullptr) return;
  // A windowless control holds the mouse through its parent's window.
  if (Value) {
    FParent->FCaptureControl = this;
    SetCapture(FParent->FHandle);
  } else if (FParent->FCaptureControl == this) {
    FParent->FCaptureControl = nullptr;
    if (GetCapture() == FParent->FHandle) ReleaseCapture();
  }
}

bool TControl::MouseCapture() const {
  return FParent != nullptr && FParent->FCaptureControl == this && FParent->FHandle != nullptr &&
         GetCapture() == FParent->FHandle;
}

void TControl::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
  Fire(FOnMouseDown, this, Button, Shift, X, Y);
}

void TControl::MouseMove(TShiftState Shift, int X, int Y) { Fire(FOnMouseMove, this, Shift, X, Y); }

void TControl::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) {
  Fire(FOnMouseUp, this, Button, Shift, X, Y);
}

void TControl::Click() { Fire(FOnClick, this); }

void TControl::KeyDown(WORD& Key, TShiftState Shift) {
  if (FOnKeyDown) {
    TKeyEvent ev = FOnKeyDown;
    ev(this, Key, Shift);
  }
}

void TControl::KeyUp(WORD& Key, TShiftState Shift) {
  if (FOnKeyUp) {
    TKeyEvent ev = FOnKeyUp;
    ev(this, Key, Shift);
  }
}

void TControl::DoEnter() { Fire(FOnEnter, this); }

void TControl::DoExit() { Fire(FOnExit, this); }

void TControl::FreeCanvasDC() {
  if (TControlCanvas* canvas = ControlCanvas()) canvas->FreeWindowDC();
}

// ===========================================================================
// TControlCanvas

TControlCanvas::~TControlCanvas() { FreeWindowDC(); }

void TControlCanvas::CreateHandle() {
  if (FPainting || FWindowDC) return;
  HWND wnd = nullptr;
  bool windowless = false;
  if (FControl->IsWindowed()) {
    wnd = static_cast<TWinControl*>(FControl)->FHandle;
  } else if (FControl->FParent != nullptr) {
    wnd = FControl->FParent->FHandle;
    windowless = true;
  }
  // Without a window there is nothing to draw on; the canvas then raises its
  // "Canvas does not allow drawing" error.
  if (wnd == nullptr) return;
  UniqueWindowDC dc(wnd);
  if (!dc) return;
  if (windowless) {
    SetViewportOrgEx(dc.get(), FControl->Left(), FControl->Top(), nullptr);
    IntersectClipRect(dc.get(), 0, 0, FControl->Width(), FControl->Height());
  }
  FWindowDC = std::move(dc);
  SetHandle(FWindowDC.get());
  tCanvasesWithDC.push_back(this);
}

void TControlCanvas::FreeWindowDC() {
  if (!FWindowDC) return;
  // The canvas puts the DC's own objects back before the DC goes.
  SetHandle(nullptr);
  FWindowDC.reset();
  auto& list = tCanvasesWithDC;
  list.erase(std::remove(list.begin(), list.end(), this), list.end());
}

void TControlCanvas::FreeThreadWindowDCs() {
  std::vector<TControlCanvas*> list;
  list.swap(tCanvasesWithDC);
  for (TControlCanvas* canvas : list) canvas->FreeWindowDC();
}

TControlCanvas::PaintBinding::PaintBinding(TControlCanvas& Canvas, HDC DC) : FCanvas(Canvas) {
  FCanvas.FreeWindowDC();
  FCanvas.FPainting = true;
  FCanvas.SetHandle(DC);
}

TControlCanvas::PaintBinding::~PaintBinding() {
  FCanvas.SetHandle(nullptr);
  FCanvas.FPainting = false;
}

// ===========================================================================
// TWinControl

TWinControl::TWinControl(TComponent* AOwner) : TControl(AOwner) {}

TWinControl::~TWinControl() {
  SetComponentState(ComponentState() | csDestroying);
  // Before the window goes: losing it may hand the focus to the form, which
  // must not pass it back here.
  if (Parent() != nullptr) {
    if (TForm* form = GetParentForm(this)) form->ControlRemoved(this);
  }
  // No screen reader may reach the children from here on.
  FAccessible.reset();
  // The children may outlive this control (they belong to their owner, not
  // to their parent): they are left without a parent, and their windows go
  // before this one.
  std::vector<TControl*> children;
  children.swap(FControls);
  FCaptureControl = nullptr;
  for (TControl* child : children) {
    if (child->IsWindowed())
      static_cast<TWinControl*>(child)->DestroyHandle();
    else
      child->FreeCanvasDC();
    child->FParent = nullptr;
  }
  DestroyHandle();
}

HWND TWinControl::Handle() {
  if (FHandle == nullptr) CreateWnd();
  return FHandle;
}

void TWinControl::RegisterWindowClass() {
  static std::once_flag once;
  std::call_once(once, [] {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    // A size change repaints everything: the off-screen picture is made for
    // the whole client area.
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = StaticWndProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    // No class brush: erasing is the control's business (WM_ERASEBKGND).
    wc.hbrBackground = nullptr;
    wc.lpszClassName = kWindowClass;
    RegisterClassExW(&wc);
  });
}

void TWinControl::CreateParams(TCreateParams& Params) {
  Params.Caption = (ControlStyle() & csSetCaption) ? Caption() : String();
  Params.Style = WS_CHILD | WS_CLIPCHILDREN | WS_CLIPSIBLINGS;
  if (Visible()) Params.Style |= WS_VISIBLE;
  if (!Enabled()) Params.Style |= WS_DISABLED;
  if (FTabStop) Params.Style |= WS_TABSTOP;
  Params.X = Left();
  Params.Y = Top();
  Params.Width = Width();
  Params.Height = Height();
  Params.WndParent = Parent() != nullptr ? Parent()->FHandle : nullptr;
}

void TWinControl::CreateWnd() {
  if (FHandle != nullptr) return;
  // A parent makes its children's windows together with its own.
  if (Parent() != nullptr) Parent()->HandleNeeded();
  if (FHandle != nullptr) return;

  // A new window shows the keyboard cues as the window it joins does.
  if (Parent() != nullptr) FUIState = Parent()->FUIState;
  TCreateParams params;
  CreateParams(params);
  if ((params.Style & WS_CHILD) && params.WndParent == nullptr)
    throw EInvalidOperation(L"Control '" + Name() + L"' has no parent window");

  HINSTANCE instance = GetModuleHandleW(nullptr);
  HWND wnd = nullptr;
  if (params.WinClassName.empty()) {
    RegisterWindowClass();
    FSystemClass = false;
    FDefWndProc = DefWindowProcW;
    // WM_NCCREATE stores the link and FHandle, so the messages of creation
    // already reach WindowProc.
    wnd = CreateWindowExW(params.ExStyle, kWindowClass, params.Caption.c_str(), params.Style, params.X,
                          params.Y, params.Width, params.Height, params.WndParent, nullptr, instance, this);
  } else {
    // A system class keeps its own procedure for its creation messages; the
    // window is subclassed right after, and that procedure becomes the one
    // DefaultHandler passes messages on to.
    wnd = CreateWindowExW(params.ExStyle, params.WinClassName.c_str(), params.Caption.c_str(), params.Style,
                          params.X, params.Y, params.Width, params.Height, params.WndParent, nullptr, instance,
                          nullptr);
    if (wnd != nullptr) {
      FSystemClass = true;
      FHandle = wnd;
      SetWindowLongPtrW(wnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
      FDefWndProc = reinterpret_cast<WNDPROC>(
          SetWindowLongPtrW(wnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&TWinControl::StaticWndProc)));
      // A system control draws its text with the font it is given.
      SendMessageW(wnd, WM_SETFONT, reinterpret_cast<WPARAM>(Font()->Handle()), FALSE);
    }
  }
  if (wnd == nullptr || FHandle == nullptr) {
    const DWORD error = GetLastError();
    FHandle = nullptr;
    throw EOutOfResources(L"Error creating window. " + SysErrorMessage(error));
  }
  InitializeWnd();
  for (std::size_t i = 0; i < FControls.size(); ++i) {
    if (FControls[i]->IsWindowed()) static_cast<TWinControl*>(FControls[i])->CreateWnd();
  }
  AlignControls();
  // The window may have been given another size than asked (a frame's minimum).
  UpdateBounds();
}

void TWinControl::Unlink() {
  if (FHandle == nullptr) return;
  if (FSystemClass)
    SetWindowLongPtrW(FHandle, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(FDefWndProc));
  SetWindowLongPtrW(FHandle, GWLP_USERDATA, 0);
  FHandle = nullptr;
}

void TWinControl::DestroyHandle() {
  if (FHandle == nullptr) return;
  for (TControl* child : FControls) {
    if (child->IsWindowed())
      static_cast<TWinControl*>(child)->DestroyHandle();
    else
      child->FreeCanvasDC();
  }
  FreeCanvasDC();
  FCaptureControl = nullptr;
  HWND wnd = FHandle;
  // No message of the destruction may reach this object: it may be half
  // destroyed already (this runs from the destructor).
  Unlink();
  DestroyWindow(wnd);
}

LRESULT CALLBACK TWinControl::StaticWndProc(HWND Wnd, UINT Msg, WPARAM WParam, LPARAM LParam) {
  if (Msg == WM_NCCREATE) {
    auto* created = static_cast<TWinControl*>(reinterpret_cast<CREATESTRUCTW*>(LParam)->lpCreateParams);
    if (created != nullptr) {
      created->FHandle = Wnd;
      SetWindowLongPtrW(Wnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(created));
    }
  }
  auto* self = reinterpret_cast<TWinControl*>(GetWindowLongPtrW(Wnd, GWLP_USERDATA));
  // Messages before WM_NCCREATE (WM_GETMINMAXINFO of a top-level window) and
  // after the link was cleared.
  if (self == nullptr) return DefWindowProcW(Wnd, Msg, WParam, LParam);

  if (Msg == CM_RELEASE) {
    // Posted, so no handler of this control is running any more.
    delete self;
    return 0;
  }

  TMessage m{Msg, WParam, LParam, 0};
  ++tMessageDepth;
  try {
    // Called through a copy: a handler may free the control (and its WindowProc).
    TWndMethod proc = self->FWindowProc;
    if (proc)
      proc(m);
    else
      self->WndProc(m);
  } catch (...) {
    // An exception must not unwind through the system's frames around a
    // window procedure: it is reported here, and the message ends.
    try {
      if (Application != nullptr) Application->HandleException(self);
    } catch (...) {
    }
  }
  if (Msg == WM_NCDESTROY && reinterpret_cast<TWinControl*>(GetWindowLongPtrW(Wnd, GWLP_USERDATA)) == self) {
    // The window went without DestroyHandle (the system destroyed it).
    SetWindowLongPtrW(Wnd, GWLP_USERDATA, 0);
    self->FHandle = nullptr;
  }
  if (--tMessageDepth == 0) TControlCanvas::FreeThreadWindowDCs();
  return m.Result;
}

void TWinControl::DefaultHandler(void* Message) {
  auto& m = *static_cast<TMessage*>(Message);
  if (FHandle == nullptr) return;
  m.Result = CallWindowProcW(FDefWndProc, FHandle, m.Msg, m.WParam, m.LParam);
}

void TWinControl::WndProc(TMessage& Message) {
  switch (Message.Msg) {
    case WM_SETFOCUS: {
      TForm* form = GetParentForm(this);
      if (form != nullptr && form != this) form->SetFocusedControl(this);
      DoEnter();
      // A control drawn by the layer has no system object that would say so.
      NotifyAccessible(this, EVENT_OBJECT_FOCUS);
      break;
    }
    case WM_KILLFOCUS:
      DoExit();
      break;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
    case WM_KEYUP:
    case WM_SYSKEYUP: {
      WORD key = LOWORD(Message.WParam);
      if (Message.Msg == WM_KEYDOWN && WorksTheWindow(key)) {
        // Someone works the window with the keyboard: from now on the focus
        // shows, as in the system's dialogs.
        SendMessageW(FHandle, WM_CHANGEUISTATE, MAKEWPARAM(UIS_CLEAR, UISF_HIDEFOCUS), 0);
      }
      if (Message.Msg == WM_KEYDOWN || Message.Msg == WM_SYSKEYDOWN)
        KeyDown(key, KeyboardShiftState());
      else
        KeyUp(key, KeyboardShiftState());
      // A handler that sets the key to 0 has taken it (and may have freed
      // the control: a button's click).
      if (key == 0) {
        Message.Result = 0;
        return;
      }
      if (Message.Msg == WM_KEYDOWN && (key == VK_TAB || key == VK_ESCAPE)) {
        TForm* form = GetParentForm(this);
        // Last of all: Esc may click a button whose handler frees this control.
        if (form != nullptr && form->Perform(CM_DIALOGKEY, key, 0) != 0) {
          Message.Result = 0;
          return;
        }
      }
      Message.WParam = key;
      break;
    }
    case WM_CAPTURECHANGED:
      if (FCaptureControl != nullptr) {
        TControl* holder = FCaptureControl;
        FCaptureControl = nullptr;
        holder->Perform(WM_CAPTURECHANGED, Message.WParam, Message.LParam);
      }
      break;
    default:
      if (IsMouseMessage(Message.Msg) && RouteMouseToChild(Message)) return;
      break;
  }
  TControl::WndProc(Message);
}

bool TWinControl::RouteMouseToChild(TMessage& Message) {
  const TPoint p(MouseX(Message.LParam), MouseY(Message.LParam));
  TControl* target = FCaptureControl;
  if (target == nullptr) {
    // While this window holds the mouse for itself its children get nothing.
    if (FHandle != nullptr && GetCapture() == FHandle) return false;
    target = ControlAtPos(p, false);
  }
  if (target == nullptr) return false;
  Message.Result = target->Perform(Message.Msg, Message.WParam,
                                   MakeMouseLParam(p.x - target->Left(), p.y - target->Top()));
  return true;
}

TControl* TWinControl::Controls(int Index) const {
  PLATFORM_ASSERT(Index >= 0 && Index < ControlCount());
  return FControls[static_cast<std::size_t>(Index)];
}

TControl* TWinControl::ControlAtPos(TPoint P, bool AllowDisabled) const {
  for (auto it = FControls.rbegin(); it != FControls.rend(); ++it) {
    TControl* c = *it;
    if (c->IsWindowed() || !c->Visible()) continue;
    if (!AllowDisabled && !c->Enabled()) continue;
    if (c->BoundsRect().Contains(P)) return c;
  }
  return nullptr;
}

void TWinControl::InsertControl(TControl* Control) {
  FControls.push_back(Control);
  if (Control->IsWindowed()) FTabList.push_back(static_cast<TWinControl*>(Control));
}

void TWinControl::RemoveControl(TControl* Control) {
  FControls.erase(std::remove(FControls.begin(), FControls.end(), Control), FControls.end());
  FTabList.erase(std::remove(FTabList.begin(), FTabList.end(), Control), FTabList.end());
  if (TForm* form = GetParentForm(this)) form->ControlRemoved(Control);
  if (FCaptureControl == Control) {
    FCaptureControl = nullptr;
    if (FHandle != nullptr && GetCapture() == FHandle) ReleaseCapture();
  }
  if (Control->Visible()) InvalidateArea(Control->BoundsRect());
}

void TWinControl::InvalidateArea(const TRect& Area) {
  if (FHandle == nullptr) return;
  const RECT r = Area;
  InvalidateRect(FHandle, &r, (ControlStyle() & csOpaque) == 0);
}

TRect TWinControl::ClientRect() const {
  if (FHandle != nullptr) {
    RECT r;
    GetClientRect(FHandle, &r);
    return r;
  }
  return TControl::ClientRect();
}

void TWinControl::Dispatch(void* Message) {
  auto& m = *static_cast<TMessage*>(Message);
  switch (m.Msg) {
    case WM_PAINT:
      WMPaint(m);
      return;
    case WM_PRINTCLIENT:
      if (PaintsItself()) {
        PaintHandler(reinterpret_cast<HDC>(m.WParam));
        m.Result = 0;
        return;
      }
      break;
    case WM_ERASEBKGND:
      WMEraseBkgnd(m);
      return;
    case WM_WINDOWPOSCHANGED:
      WMWindowPosChanged(m);
      return;
    case WM_GETOBJECT:
      if (PaintsItself() && AccessibleRole() != 0) {
        m.Result = AnswerGetObject(this, m.WParam, m.LParam);
        if (m.Result != 0) return;
      }
      break;
    case WM_CHANGEUISTATE:
      ChangeUIState(m);
      return;
    case WM_UPDATEUISTATE:
      UpdateUIState(m);
      return;
    case WM_QUERYUISTATE:
      m.Result = FUIState;
      return;
    case CM_ACCESSIBLEACTION: {
      // The control may have gone, hidden or been disabled since the action
      // was asked for.
      TControl* target = AccessibleId() == static_cast<LONG>(m.WParam) ? this : nullptr;
      for (TControl* child : FControls) {
        if (child->AccessibleId() == static_cast<LONG>(m.WParam)) target = child;
      }
      if (target != nullptr && target->Visible() && target->Enabled()) target->DoAccessibleDefaultAction();
      m.Result = 0;
      return;
    }
    default:
      break;
  }
  TControl::Dispatch(Message);
}

void TWinControl::ChangeUIState(TMessage& Message) {
  Message.Result = 0;
  if (FHandle == nullptr) return;
  // A child asks its top-level window, which tells every window below it.
  if (Parent() != nullptr && Parent()->FHandle != nullptr) {
    SendMessageW(Parent()->FHandle, WM_CHANGEUISTATE, Message.WParam, Message.LParam);
    return;
  }
  if (ChangedUIState(FUIState, Message.WParam) != FUIState)
    SendMessageW(FHandle, WM_UPDATEUISTATE, Message.WParam, Message.LParam);
}

void TWinControl::UpdateUIState(TMessage& Message) {
  const WORD next = ChangedUIState(FUIState, Message.WParam);
  const bool changed = next != FUIState;
  FUIState = next;
  for (std::size_t i = 0; i < FControls.size(); ++i) {
    if (!FControls[i]->IsWindowed()) continue;
    auto* child = static_cast<TWinControl*>(FControls[i]);
    if (child->FHandle != nullptr) SendMessageW(child->FHandle, WM_UPDATEUISTATE, Message.WParam, Message.LParam);
  }
  // A system control keeps its own copy for its own drawing.
  if (!PaintsItself()) DefaultHandler(&Message);
  Message.Result = 0;
  if (changed) UIStateChanged();
}

void TWinControl::WMPaint(TMessage& Message) {
  if (!PaintsItself()) {
    DefaultHandler(&Message);
    return;
  }
  PaintScope paint(FHandle);
  PaintHandler(paint.DC());
  Message.Result = 0;
}

void TWinControl::PaintHandler(HDC Target) {
  if (FHandle == nullptr || Target == nullptr) return;
  RECT client;
  GetClientRect(FHandle, &client);
  const int w = client.right - client.left;
  const int h = client.bottom - client.top;
  if (w <= 0 || h <= 0) return;

  UniqueDC buffer(CreateCompatibleDC(Target));
  UniqueBitmap picture(CreateCompatibleBitmap(Target, w, h));
  if (!buffer || !picture) return;
  ScopedSelectObject select(buffer.get(), picture.get());
  // Start from what the window shows, so a handler that swallows
  // WM_ERASEBKGND leaves the old picture as it would on screen.
  BitBlt(buffer.get(), 0, 0, w, h, Target, 0, 0, SRCCOPY);

  struct BufferScope {
    HDC& slot;
    HDC saved;
    BufferScope(HDC& s, HDC dc) : slot(s), saved(s) { slot = dc; }
    ~BufferScope() { slot = saved; }
  } scope(FPaintBufferDC, buffer.get());

  Perform(WM_ERASEBKGND, reinterpret_cast<WPARAM>(buffer.get()), 0);
  PaintWindow(buffer.get());
  PaintControls(buffer.get());
  BitBlt(Target, 0, 0, w, h, buffer.get(), 0, 0, SRCCOPY);
}

void TWinControl::PaintWindow(HDC) {}

void TWinControl::PaintControls(HDC DC) {
  // By index: a child's Paint must not change the list, but a stale iterator
  // would be worse than a skipped child.
  for (std::size_t i = 0; i < FControls.size(); ++i) {
    TControl* c = FControls[i];
    if (c->IsWindowed() || !c->Visible() || c->Width() <= 0 || c->Height() <= 0) continue;
    auto* g = dynamic_cast<TGraphicControl*>(c);
    if (g == nullptr) continue;
    SavedDCState state(DC);
    OffsetViewportOrgEx(DC, g->Left(), g->Top(), nullptr);
    IntersectClipRect(DC, 0, 0, g->Width(), g->Height());
    g->PaintOn(DC);
  }
}

void TWinControl::WMEraseBkgnd(TMessage& Message) {
  if (!PaintsItself()) {
    DefaultHandler(&Message);
    return;
  }
  const HDC dc = reinterpret_cast<HDC>(Message.WParam);
  if (dc != nullptr && dc == FPaintBufferDC && (ControlStyle() & csOpaque) == 0) {
    UniqueBrush brush(CreateSolidBrush(ColorToRGB(Color())));
    const RECT r = ClientRect();
    FillRect(dc, &r, brush.get());
  }
  // The erase that BeginPaint asks for on the screen is left out: the paint
  // that follows puts every pixel there from its off-screen picture.
  Message.Result = 1;
}

void TWinControl::WMWindowPosChanged(TMessage& Message) {
  UpdateBounds();
  DefaultHandler(&Message);
}

void TWinControl::UpdateBounds() {
  // A minimised top-level window reports a parking place far off screen.
  if (FHandle == nullptr || IsIconic(FHandle)) return;
  RECT r;
  GetWindowRect(FHandle, &r);
  if (GetWindowLongPtrW(FHandle, GWL_STYLE) & WS_CHILD) {
    MapWindowPoints(HWND_DESKTOP, GetParent(FHandle), reinterpret_cast<POINT*>(&r), 2);
  }
  const bool sized = (r.right - r.left) != Width() || (r.bottom - r.top) != Height();
  FLeft = r.left;
  FTop = r.top;
  FWidth = r.right - r.left;
  FHeight = r.bottom - r.top;
  if (sized) AlignControls();
}

void TWinControl::BoundsChanged(const TRect& OldBounds) {
  if (FHandle != nullptr)
    SetWindowPos(FHandle, nullptr, Left(), Top(), Width(), Height(), SWP_NOZORDER | SWP_NOACTIVATE);
  if (OldBounds.Width() != Width() || OldBounds.Height() != Height()) AlignControls();
  if (Parent() != nullptr && Align() != alNone) Parent()->AlignControls();
}

void TWinControl::AlignControls() {
  if (FAligning) return;
  struct Guard {
    bool& flag;
    explicit Guard(bool& f) : flag(f) { flag = true; }
    ~Guard() { flag = false; }
  } guard(FAligning);
  TRect r = ClientRect();
  for (TAlign a : {alTop, alBottom, alLeft, alRight, alClient}) {
    for (std::size_t i = 0; i < FControls.size(); ++i) {
      TControl* c = FControls[i];
      if (c->Align() != a || !c->Visible()) continue;
      switch (a) {
        case alTop:
          c->SetBounds(r.Left, r.Top, r.Width(), c->Height());
          r.Top += c->Height();
          break;
        case alBottom:
          c->SetBounds(r.Left, r.Bottom - c->Height(), r.Width(), c->Height());
          r.Bottom -= c->Height();
          break;
        case alLeft:
          c->SetBounds(r.Left, r.Top, c->Width(), r.Height());
          r.Left += c->Width();
          break;
        case alRight:
          c->SetBounds(r.Right - c->Width(), r.Top, c->Width(), r.Height());
          r.Right -= c->Width();
          break;
        case alClient:
          c->SetBounds(r.Left, r.Top, r.Width(), r.Height());
          break;
        case alNone:
          break;
      }
    }
  }
}

void TWinControl::Invalidate() {
  if (FHandle != nullptr) InvalidateRect(FHandle, nullptr, (ControlStyle() & csOpaque) == 0);
}

void TWinControl::Update() {
  if (FHandle != nullptr) UpdateWindow(FHandle);
}

void TWinControl::SetParent(TWinControl* AParent) {
  if (AParent == Parent()) return;
  TControl::SetParent(AParent);
  if (FHandle != nullptr) {
    if (AParent != nullptr && AParent->FHandle != nullptr)
      ::SetParent(FHandle, AParent->FHandle);
    else
      // A child window cannot live without its parent's window.
      DestroyHandle();
  } else if (AParent != nullptr && AParent->FHandle != nullptr) {
    CreateWnd();
  }
}

void TWinControl::FontChanged() {
  if (FHandle != nullptr && FSystemClass)
    SendMessageW(FHandle, WM_SETFONT, reinterpret_cast<WPARAM>(Font()->Handle()), TRUE);
  for (std::size_t i = 0; i < FControls.size(); ++i) FControls[i]->ParentFontChanged();
  Invalidate();
}

void TWinControl::TextChanged() {
  if (FHandle != nullptr && (ControlStyle() & csSetCaption)) SetWindowTextW(FHandle, Caption().c_str());
  Invalidate();
}

void TWinControl::VisibleChanged() {
  if (FHandle != nullptr) {
    SetWindowPos(FHandle, nullptr, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE |
                     (Visible() ? SWP_SHOWWINDOW : SWP_HIDEWINDOW));
  }
  if (Parent() != nullptr && Align() != alNone) Parent()->AlignControls();
}

void TWinControl::EnabledChanged() {
  if (FHandle != nullptr) EnableWindow(FHandle, Enabled() ? TRUE : FALSE);
  Invalidate();
}

void TWinControl::SetMouseCapture(bool Value) {
  if (Value) {
    if (FHandle != nullptr) SetCapture(FHandle);
  } else if (FHandle != nullptr && GetCapture() == FHandle) {
    ReleaseCapture();
  }
}

bool TWinControl::MouseCapture() const { return FHandle != nullptr && GetCapture() == FHandle; }

bool TWinControl::Focused() const { return FHandle != nullptr && GetFocus() == FHandle; }

bool TWinControl::CanFocus() const {
  for (const TControl* c = this; c != nullptr; c = c->Parent()) {
    if (!c->Visible() || !c->Enabled()) return false;
  }
  return true;
}

void TWinControl::SetFocus() { ::SetFocus(Handle()); }

int TWinControl::TabOrder() const {
  if (Parent() == nullptr) return -1;
  const auto& list = Parent()->FTabList;
  const auto it = std::find(list.begin(), list.end(), this);
  return it == list.end() ? -1 : static_cast<int>(it - list.begin());
}

void TWinControl::SetTabOrder(int Value) {
  if (Parent() == nullptr) return;
  auto& list = Parent()->FTabList;
  list.erase(std::remove(list.begin(), list.end(), this), list.end());
  const int place = std::clamp(Value, 0, static_cast<int>(list.size()));
  list.insert(list.begin() + place, this);
}

TWinControl* TWinControl::FindNextControl(TWinControl* Current, bool GoForward, bool CheckTabStop) const {
  const int count = static_cast<int>(FTabList.size());
  if (count == 0) return nullptr;
  const auto it = std::find(FTabList.begin(), FTabList.end(), Current);
  // Without a current control the walk starts just outside the list.
  int at = it != FTabList.end() ? static_cast<int>(it - FTabList.begin()) : (GoForward ? count - 1 : 0);
  const int step = GoForward ? 1 : count - 1;
  for (int tried = 0; tried < count; ++tried) {
    at = (at + step) % count;
    // The last step comes back to Current: alone, it keeps the focus.
    TWinControl* candidate = FTabList[static_cast<std::size_t>(at)];
    if ((!CheckTabStop || candidate->TabStop()) && candidate->CanFocus()) return candidate;
  }
  return nullptr;
}

bool TWinControl::SelectNext(TWinControl* Current, bool GoForward, bool CheckTabStop) {
  TWinControl* next = FindNextControl(Current, GoForward, CheckTabStop);
  if (next == nullptr) return false;
  next->SetFocus();
  return true;
}

void TWinControl::SetTabStop(bool Value) {
  if (Value == FTabStop) return;
  FTabStop = Value;
  if (FHandle != nullptr) {
    LONG_PTR style = GetWindowLongPtrW(FHandle, GWL_STYLE);
    style = FTabStop ? (style | WS_TABSTOP) : (style & ~static_cast<LONG_PTR>(WS_TABSTOP));
    SetWindowLongPtrW(FHandle, GWL_STYLE, style);
  }
}

// ===========================================================================
// TCustomControl

TCustomControl::TCustomControl(TComponent* AOwner)
    : TWinControl(AOwner), FCanvas(std::make_unique<TControlCanvas>(this)) {}

TCustomControl::~TCustomControl() { FCanvas->FreeWindowDC(); }

void TCustomControl::PaintWindow(HDC DC) {
  TControlCanvas::PaintBinding binding(*FCanvas, DC);
  Paint();
}

// ===========================================================================
// TGraphicControl

TGraphicControl::TGraphicControl(TComponent* AOwner)
    : TControl(AOwner), FCanvas(std::make_unique<TControlCanvas>(this)) {}

TGraphicControl::~TGraphicControl() { FCanvas->FreeWindowDC(); }

void TGraphicControl::PaintOn(HDC DC) {
  TControlCanvas::PaintBinding binding(*FCanvas, DC);
  Paint();
}
