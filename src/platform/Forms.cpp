#include "platform/Forms.h"

#include "platform/Seams.h"

#include <oleacc.h>

#include <algorithm>
#include <exception>
#include <memory>

// ===========================================================================
// TForm

TForm::TForm(TComponent* AOwner) : TForm(AOwner, 0) {}

TForm::TForm(TComponent* AOwner, int) : TWinControl(AOwner) {
  SetVisible(false);
  SetControlStyle(ControlStyle() | csAcceptsControls);
  SetBounds(0, 0, 320, 240);
}

TForm::~TForm() = default;

void TForm::AfterConstruction() {
  if (FCreated) return;
  FCreated = true;
  if (!FOnCreate) return;
  try {
    TNotifyEvent ev = FOnCreate;
    ev(this);
  } catch (...) {
    if (Application == nullptr) throw;
    Application->HandleException(this);
  }
}

void TForm::StyleFor(TFormBorderStyle Style, DWORD& WinStyle, DWORD& ExStyle) const {
  ExStyle = 0;
  switch (Style) {
    case bsNone:
      // The system menu stays so the task bar's menu and Alt+F4 still close it.
      WinStyle = WS_POPUP | WS_SYSMENU | WS_MINIMIZEBOX;
      break;
    case bsSingle:
      WinStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;
      break;
    case bsDialog:
      WinStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU;
      ExStyle = WS_EX_DLGMODALFRAME;
      break;
    case bsToolWindow:
      WinStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU;
      ExStyle = WS_EX_TOOLWINDOW;
      break;
    case bsSizeToolWin:
      WinStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME;
      ExStyle = WS_EX_TOOLWINDOW;
      break;
    case bsSizeable:
    default:
      WinStyle = WS_OVERLAPPEDWINDOW;
      break;
  }
  WinStyle |= WS_CLIPCHILDREN | WS_CLIPSIBLINGS;
}

void TForm::CreateParams(TCreateParams& Params) {
  TWinControl::CreateParams(Params);
  StyleFor(FBorderStyle, Params.Style, Params.ExStyle);
  // Shown by Show(), after the position is settled.
  if (!Enabled()) Params.Style |= WS_DISABLED;
  Params.Caption = Caption();
  Params.WndParent = nullptr;
}

void TForm::SetBorderStyle(TFormBorderStyle Value) {
  if (Value == FBorderStyle) return;
  FBorderStyle = Value;
  if (!HandleAllocated()) return;
  HWND wnd = Handle();
  DWORD style = 0;
  DWORD exStyle = 0;
  StyleFor(FBorderStyle, style, exStyle);
  // The window's state bits stay as they are.
  const LONG_PTR keep = GetWindowLongPtrW(wnd, GWL_STYLE) & (WS_VISIBLE | WS_DISABLED | WS_MINIMIZE | WS_MAXIMIZE);
  SetWindowLongPtrW(wnd, GWL_STYLE, static_cast<LONG_PTR>(style) | keep);
  SetWindowLongPtrW(wnd, GWL_EXSTYLE, static_cast<LONG_PTR>(exStyle));
  // The new frame takes effect only with SWP_FRAMECHANGED; changing the
  // style in place (rather than making a new window) keeps the window's text,
  // its region and its timers.
  SetWindowPos(wnd, nullptr, 0, 0, 0, 0,
               SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

TRect TForm::ClientRect() const {
  if (HandleAllocated()) return TWinControl::ClientRect();
  DWORD style = 0;
  DWORD exStyle = 0;
  StyleFor(FBorderStyle, style, exStyle);
  RECT frame{0, 0, 0, 0};
  AdjustWindowRectEx(&frame, style, FALSE, exStyle);
  return Rect(0, 0, std::max<LONG>(0, Width() - (frame.right - frame.left)),
              std::max<LONG>(0, Height() - (frame.bottom - frame.top)));
}

void TForm::VisibleChanged() {
  if (Visible()) {
    HWND wnd = Handle();
    if (FPosition == poScreenCenter) {
      const int sw = GetSystemMetrics(SM_CXSCREEN);
      const int sh = GetSystemMetrics(SM_CYSCREEN);
      SetBounds((sw - Width()) / 2, (sh - Height()) / 2, Width(), Height());
    }
    ShowWindow(wnd, SW_SHOW);
  } else if (HandleAllocated()) {
    ShowWindow(Handle(), SW_HIDE);
  }
}

void TForm::DoClose(TCloseAction& Action) {
  if (FOnClose) {
    TCloseEvent ev = FOnClose;
    ev(this, Action);
  }
}

void TForm::Close() {
  TCloseAction action = caHide;
  DoClose(action);
  if (action == caNone) return;
  if (Application != nullptr && Application->MainForm() == this) {
    Application->Terminate();
    return;
  }
  switch (action) {
    case caHide:
      Hide();
      break;
    case caMinimize:
      if (HandleAllocated()) ShowWindow(Handle(), SW_MINIMIZE);
      break;
    case caFree:
      Release();
      break;
    case caNone:
      break;
  }
}

void TForm::Release() { PostMessageW(Handle(), CM_RELEASE, 0, 0); }

void TForm::Dispatch(void* Message) {
  auto& m = *static_cast<TMessage*>(Message);
  switch (m.Msg) {
    case WM_CLOSE:
      // The form decides (OnClose); the system's default would destroy the window.
      Close();
      m.Result = 0;
      return;
    case CM_DIALOGKEY:
      m.Result = DialogKey(static_cast<WORD>(m.WParam), KeyboardShiftState()) ? 1 : 0;
      return;
    case WM_ACTIVATE:
      // The system gives an activated window the focus itself; the control
      // that had it when the window was left gets it back, as in a dialog.
      TWinControl::Dispatch(Message);
      if (LOWORD(m.WParam) != WA_INACTIVE && HIWORD(m.WParam) == 0 && FActiveControl != nullptr &&
          FActiveControl->HandleAllocated() && FActiveControl->CanFocus())
        FActiveControl->SetFocus();
      return;
    default:
      break;
  }
  TWinControl::Dispatch(Message);
}

void TForm::SetActiveControl(TWinControl* Control) {
  FActiveControl = Control;
  if (!HandleAllocated()) return;
  HWND wnd = Handle();
  // Only a focus that is in this form (or lost, while this form is the
  // active window) moves: not one in a dialog box of the form, nor another
  // window's.
  const HWND focus = GetFocus();
  const bool inForm = focus == nullptr ? GetActiveWindow() == wnd : (focus == wnd || IsChild(wnd, focus));
  if (!inForm) return;
  if (Control != nullptr && Control->CanFocus())
    Control->SetFocus();
  else if (focus != wnd)
    ::SetFocus(wnd);
}

void TForm::ControlRemoved(TControl* Control) {
  for (TControl* c = FActiveControl; c != nullptr; c = c->Parent()) {
    if (c == Control) {
      FActiveControl = nullptr;
      return;
    }
  }
}

bool TForm::DialogKey(WORD Key, TShiftState Shift) {
  if (Key == VK_TAB) {
    if (Shift & (ssCtrl | ssAlt)) return false;
    // From the form's own window the walk starts at either end.
    TWinControl* current = FActiveControl != nullptr && FActiveControl->Focused() ? FActiveControl : nullptr;
    SelectNext(current, (Shift & ssShift) == 0, true);
    return true;
  }
  for (int i = 0; i < ControlCount(); ++i) {
    auto* child = dynamic_cast<TWinControl*>(Controls(i));
    // Stops at the first taker: its handler may have changed the form.
    if (child != nullptr && child->Perform(CM_DIALOGKEY, Key, 0) != 0) return true;
  }
  return false;
}

LONG TForm::AccessibleRole() const { return ROLE_SYSTEM_CLIENT; }

String TForm::AccessibleName() const {
  if (!HandleAllocated()) return Caption();
  HWND wnd = const_cast<TForm*>(this)->Handle();
  String text(static_cast<std::size_t>(GetWindowTextLengthW(wnd)) + 1, L'\0');
  text.resize(static_cast<std::size_t>(std::max(0, GetWindowTextW(wnd, text.data(), static_cast<int>(text.size())))));
  return text;
}

TForm* GetParentForm(TControl* Control) {
  if (Control == nullptr) return nullptr;
  TControl* top = Control;
  while (top->Parent() != nullptr) top = top->Parent();
  return dynamic_cast<TForm*>(top);
}

// ===========================================================================
// TApplication

TApplication::TApplication(TComponent* AOwner) : TComponent(AOwner) {}

TApplication::~TApplication() = default;

void TApplication::FormCreated(TForm* Form) {
  if (FMainForm == nullptr) FMainForm = Form;
  Form->AfterConstruction();
}

void TApplication::Notification(TComponent* AComponent, TOperation Operation) {
  TComponent::Notification(AComponent, Operation);
  if (Operation == opRemove && AComponent == FMainForm) FMainForm = nullptr;
}

void TApplication::Run() {
  if (FMainForm != nullptr && FShowMainForm) {
    try {
      FMainForm->Show();
    } catch (...) {
      HandleException(this);
    }
  }
  while (!FQuitReceived) HandleOneMessage(true);
}

bool TApplication::HandleOneMessage(bool Wait) {
  MSG msg;
  if (Wait) {
    const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
    if (got == 0 || got == -1) {
      FQuitReceived = true;
      FTerminated = true;
      return false;
    }
  } else {
    if (!PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) return false;
    if (msg.message == WM_QUIT) {
      FQuitReceived = true;
      FTerminated = true;
      return false;
    }
  }
  try {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  } catch (...) {
    HandleException(this);
  }
  return true;
}

void TApplication::ProcessMessages() {
  while (HandleOneMessage(false)) {
  }
}

void TApplication::Terminate() {
  FTerminated = true;
  // WM_QUIT comes once the queue is empty, so the messages posted before
  // still run.
  PostQuitMessage(0);
}

String TApplication::ExeName() const {
  String path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return String();
    // A full buffer means the path was cut short.
    if (n < path.size()) {
      path.resize(n);
      return path;
    }
    path.resize(path.size() * 2);
  }
}

String TApplication::Title() const {
  if (!FTitle.empty()) return FTitle;
  String name = ExeName();
  const auto slash = name.find_last_of(L"\\/");
  if (slash != String::npos) name.erase(0, slash + 1);
  const auto dot = name.find_last_of(L'.');
  if (dot != String::npos) name.erase(dot);
  return name;
}

void TApplication::HandleException(TObject* Sender) {
  if (!std::current_exception()) return;
  try {
    throw;
  } catch (Exception& e) {
    if (FOnException) {
      TExceptionEvent ev = FOnException;
      ev(Sender, &e);
    } else {
      ShowException(&e);
    }
  } catch (...) {
    // Anything else is reported as the platform's exception with no message.
    Exception e{String()};
    if (FOnException) {
      TExceptionEvent ev = FOnException;
      ev(Sender, &e);
    } else {
      ShowException(&e);
    }
  }
}

void TApplication::ShowException(Exception* E) {
  String text = E != nullptr ? E->Message() : String();
  if (!text.empty() && text.back() > L'.') text += L'.';
  HWND owner = nullptr;
  if (FMainForm != nullptr && FMainForm->HandleAllocated() && IsWindowVisible(FMainForm->Handle()))
    owner = FMainForm->Handle();
  platform::seams::ShowMessageBox(owner, text, Title(), MB_OK | MB_ICONSTOP);
}

// ===========================================================================
// The process's application object, made before main runs and freed (with
// the forms it owns) when the process ends.

namespace {
struct ApplicationInstance {
  std::unique_ptr<TApplication> app = std::make_unique<TApplication>(nullptr);
  ApplicationInstance() { Application = app.get(); }
  ~ApplicationInstance() {
    if (Application == app.get()) Application = nullptr;
  }
};
}  // namespace

TApplication* Application = nullptr;
static ApplicationInstance TheApplication;
