#include "ScreenReader.h"

#include <gtest/gtest.h>
#include <oleacc.h>
#include <wrl/client.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>

#include "KitCopy.h"

using Microsoft::WRL::ComPtr;

namespace e2e {

namespace {

// The interface id from __uuidof: MinGW's IID_IAccessible resolves to an
// import thunk in a static link, and the call then fails with E_NOINTERFACE.
const IID& AccessibleId() { return __uuidof(IAccessible); }

// The calls of this thread go through a COM apartment while this lives.
class ComScope {
public:
  ComScope() : FResult(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
  ComScope(const ComScope&) = delete;
  ComScope& operator=(const ComScope&) = delete;
  ~ComScope() {
    if (SUCCEEDED(FResult)) {
      CoUninitialize();
    }
  }

private:
  HRESULT FResult;
};

// Owns a BSTR.
class Bstr {
public:
  Bstr() = default;
  Bstr(const Bstr&) = delete;
  Bstr& operator=(const Bstr&) = delete;
  ~Bstr() { SysFreeString(FText); }
  BSTR* Out() { return &FText; }
  bool Empty() const { return FText == nullptr; }
  std::wstring Text() const { return FText != nullptr ? std::wstring(FText, SysStringLen(FText)) : std::wstring(); }

private:
  BSTR FText = nullptr;
};

std::string Hex(HRESULT Code) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08lx", static_cast<unsigned long>(Code));
  return text;
}

VARIANT ChildVariant(LONG Id) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_I4;
  v.lVal = Id;
  return v;
}

std::string Quoted(const std::wstring& Text) { return "\"" + ToUtf8(Text) + "\""; }

// One element as a line (see ScreenReader.h).
std::string Line(IAccessible* Object, LONG Child) {
  const VARIANT id = ChildVariant(Child);
  VARIANT role;
  VariantInit(&role);
  VARIANT state;
  VariantInit(&state);
  Bstr name;
  Bstr value;
  const HRESULT roleResult = Object->get_accRole(id, &role);
  if (FAILED(roleResult)) {
    return "error: the role of element " + std::to_string(Child) + ": " + Hex(roleResult);
  }
  Object->get_accState(id, &state);
  Object->get_accName(id, name.Out());
  Object->get_accValue(id, value.Out());
  std::string line;
  switch (role.vt == VT_I4 ? role.lVal : 0) {
    case ROLE_SYSTEM_CLIENT:
      line = "client " + Quoted(name.Text());
      break;
    case ROLE_SYSTEM_STATICTEXT:
      line = "text " + Quoted(name.Text());
      break;
    case ROLE_SYSTEM_PUSHBUTTON:
      line = "button " + Quoted(name.Text());
      break;
    case ROLE_SYSTEM_TEXT:
      line = "edit " + Quoted(value.Text());
      break;
    case ROLE_SYSTEM_PROGRESSBAR:
      line = "progress bar " + ToUtf8(value.Text());
      break;
    default:
      line = "role " + std::to_string(role.vt == VT_I4 ? role.lVal : -1) + " " + Quoted(name.Text());
      break;
  }
  const LONG flags = state.vt == VT_I4 ? state.lVal : 0;
  if (flags & STATE_SYSTEM_UNAVAILABLE) {
    line += " unavailable";
  }
  // The window itself has the focus whenever it is active: only the focus
  // inside it tells the user something.
  if ((flags & STATE_SYSTEM_FOCUSED) && Child != CHILDID_SELF) {
    line += " focused";
  }
  if (flags & STATE_SYSTEM_INVISIBLE) {
    line += " invisible";
  }
  VariantClear(&role);
  VariantClear(&state);
  return line;
}

// The hook's callback runs on the listening thread, which serves one
// ScreenEvents.
thread_local ScreenEvents* tListener = nullptr;

}  // namespace

std::vector<std::string> ReadScreen(HWND Window) {
  ComScope com;
  ComPtr<IAccessible> root;
  const HRESULT hr =
      AccessibleObjectFromWindow(Window, static_cast<DWORD>(OBJID_CLIENT), AccessibleId(), reinterpret_cast<void**>(root.GetAddressOf()));
  if (FAILED(hr) || !root) {
    return {"error: AccessibleObjectFromWindow " + Hex(hr)};
  }
  std::vector<std::string> lines{Line(root.Get(), CHILDID_SELF)};
  LONG count = 0;
  if (FAILED(root->get_accChildCount(&count)) || count < 0) {
    lines.push_back("error: no child count");
    return lines;
  }
  std::vector<VARIANT> children(static_cast<std::size_t>(count));
  LONG got = 0;
  const HRESULT listed = AccessibleChildren(root.Get(), 0, count, children.data(), &got);
  if (FAILED(listed)) {
    lines.push_back("error: AccessibleChildren " + Hex(listed));
    return lines;
  }
  for (LONG i = 0; i < got; ++i) {
    VARIANT& child = children[static_cast<std::size_t>(i)];
    if (child.vt == VT_I4) {
      lines.push_back(Line(root.Get(), child.lVal));
    } else if (child.vt == VT_DISPATCH && child.pdispVal != nullptr) {
      ComPtr<IAccessible> object;
      if (SUCCEEDED(child.pdispVal->QueryInterface(AccessibleId(), reinterpret_cast<void**>(object.GetAddressOf())))) {
        lines.push_back(Line(object.Get(), CHILDID_SELF));
      }
    } else {
      lines.push_back("error: a child of type " + std::to_string(child.vt));
    }
    VariantClear(&child);
  }
  return lines;
}

bool PressButton(HWND Window, const std::wstring& Name) {
  ComScope com;
  ComPtr<IAccessible> root;
  if (FAILED(AccessibleObjectFromWindow(Window, static_cast<DWORD>(OBJID_CLIENT), AccessibleId(),
                                        reinterpret_cast<void**>(root.GetAddressOf())))) {
    return false;
  }
  LONG count = 0;
  root->get_accChildCount(&count);
  std::vector<VARIANT> children(static_cast<std::size_t>(std::max<LONG>(count, 0)));
  LONG got = 0;
  if (count <= 0 || FAILED(AccessibleChildren(root.Get(), 0, count, children.data(), &got))) {
    return false;
  }
  std::vector<LONG> named;
  for (LONG i = 0; i < got; ++i) {
    VARIANT& child = children[static_cast<std::size_t>(i)];
    if (child.vt == VT_I4) {
      VARIANT role;
      VariantInit(&role);
      VARIANT state;
      VariantInit(&state);
      Bstr name;
      root->get_accRole(child, &role);
      root->get_accState(child, &state);
      root->get_accName(child, name.Out());
      if (role.vt == VT_I4 && role.lVal == ROLE_SYSTEM_PUSHBUTTON && name.Text() == Name && state.vt == VT_I4 &&
          (state.lVal & STATE_SYSTEM_UNAVAILABLE) == 0) {
        named.push_back(child.lVal);
      }
    }
    VariantClear(&child);
  }
  return named.size() == 1 && SUCCEEDED(root->accDoDefaultAction(ChildVariant(named[0])));
}

// ---------------------------------------------------------------------------
// ScreenEvents

ScreenEvents::ScreenEvents(HWND Window) : FWindow(Window) {
  GetWindowThreadProcessId(Window, &FProcess);
  std::mutex started;
  std::condition_variable ready;
  bool done = false;
  std::unique_lock<std::mutex> wait(started);
  FThread = std::thread([&] {
    ComScope com;
    tListener = this;
    // The thread's message queue must exist before anyone posts WM_QUIT to it.
    MSG msg;
    PeekMessageW(&msg, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
    HWINEVENTHOOK hook =
        SetWinEventHook(EVENT_MIN, EVENT_MAX, nullptr, OnEvent, FProcess, 0, WINEVENT_OUTOFCONTEXT);
    {
      // Notified under the lock: the constructor's locals live until it returns.
      std::lock_guard<std::mutex> lock(started);
      FThreadId = GetCurrentThreadId();
      FListening = hook != nullptr;
      done = true;
      ready.notify_one();
    }
    if (hook == nullptr) {
      return;
    }
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
      DispatchMessageW(&msg);
    }
    UnhookWinEvent(hook);
  });
  ready.wait(wait, [&] { return done; });
}

ScreenEvents::~ScreenEvents() {
  if (!FThread.joinable()) {
    return;
  }
  PostThreadMessageW(FThreadId, WM_QUIT, 0, 0);
  // The listener reads each event's element from the tool, and such a read
  // waits as long as the tool's window thread does. A tool that neither
  // answers nor ends (stuck on its way out) would hold this join for ever:
  // it is ended, which frees the read, and the test fails saying so.
  const HANDLE listener = OpenThread(SYNCHRONIZE, FALSE, FThreadId);
  if (listener != nullptr) {
    if (WaitForSingleObject(listener, StopTimeoutMs) == WAIT_TIMEOUT) {
      ADD_FAILURE() << "the event listener was still waiting on the tool after " << StopTimeoutMs
                    << " ms: the tool was ended";
      if (const HANDLE tool = OpenProcess(PROCESS_TERMINATE, FALSE, FProcess)) {
        TerminateProcess(tool, 255);
        CloseHandle(tool);
      }
    }
    CloseHandle(listener);
  }
  FThread.join();
}

void CALLBACK ScreenEvents::OnEvent(HWINEVENTHOOK, DWORD Event, HWND Window, LONG Object, LONG Child, DWORD,
                                    DWORD) {
  ScreenEvents* self = tListener;
  // Only what the window raises for the children of its client object: the
  // system's own events about windows and the caret are not the tool's.
  if (self == nullptr || Window != self->FWindow || Object != OBJID_CLIENT || Child == CHILDID_SELF) {
    return;
  }
  ComPtr<IAccessible> object;
  VARIANT child;
  VariantInit(&child);
  std::string line;
  const HRESULT hr = AccessibleObjectFromEvent(Window, static_cast<DWORD>(Object), static_cast<DWORD>(Child),
                                               object.GetAddressOf(), &child);
  if (FAILED(hr) || !object) {
    line = "error: AccessibleObjectFromEvent " + Hex(hr);
  } else {
    line = Line(object.Get(), child.vt == VT_I4 ? child.lVal : CHILDID_SELF);
  }
  VariantClear(&child);
  std::lock_guard<std::mutex> lock(self->FLock);
  self->FRecords.push_back({Event, line});
}

std::vector<std::string> ScreenEvents::Heard(DWORD Event) const {
  std::lock_guard<std::mutex> lock(FLock);
  std::vector<std::string> lines;
  for (const Record& record : FRecords) {
    if (record.Event == Event) {
      lines.push_back(record.Line);
    }
  }
  return lines;
}

}  // namespace e2e
