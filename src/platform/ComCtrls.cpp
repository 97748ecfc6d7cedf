/*
 * Keeps a progress bar's range, position and colour in fields, so they can be set before the
 * native control exists. InitializeWnd sends the stored values to the window, and once there is a
 * handle the setters pass their changes on at once. The rich edit has no such link: it starts
 * hidden and only holds a string list.
 */
#include "platform/ComCtrls.h"

#include "platform/Accessibility.h"

#include <windows.h>
#include <commctrl.h>
#include <oleacc.h>

#include <algorithm>
#include <mutex>

namespace {

// The progress class lives in comctl32 and is registered only once the
// process asks for it.
void RegisterProgressClass() {
  static std::once_flag once;
  // Bars may be created many times, but the class needs registering once per process; call_once
  // also makes other threads wait until that is done.
  std::call_once(once, [] {
    INITCOMMONCONTROLSEX icc{};
    icc.dwSize = sizeof icc;
    icc.dwICC = ICC_PROGRESS_CLASS;
    InitCommonControlsEx(&icc);
  });
}

}  // namespace

// ===========================================================================
// TProgressBar

TProgressBar::TProgressBar(TComponent* AOwner) : TWinControl(AOwner) { SetBounds(0, 0, 150, 16); }

void TProgressBar::CreateParams(TCreateParams& Params) {
  // The class must be known before a window is created from these parameters.
  RegisterProgressClass();
  TWinControl::CreateParams(Params);
  Params.WinClassName = PROGRESS_CLASSW;
}

void TProgressBar::InitializeWnd() {
  HWND wnd = Handle();
  // The range goes first because the control limits a position to the range it has at that moment.
  SendMessageW(wnd, PBM_SETRANGE32, static_cast<WPARAM>(FMin), static_cast<LPARAM>(FMax));
  SendMessageW(wnd, PBM_SETPOS, static_cast<WPARAM>(FPosition), 0);
  if (FBarColor != clDefault) SendMessageW(wnd, PBM_SETBARCOLOR, 0, static_cast<LPARAM>(ColorToRGB(FBarColor)));
}

void TProgressBar::SetMin(int Value) {
  if (Value == FMin) return;
  FMin = Value;
  // The bound just set wins and pushes the other: from 0..100 at 30, SetMin(120) gives 120..120 at
  // 120. Keeping Min <= Max is also what std::clamp requires.
  FMax = std::max(FMax, FMin);
  FPosition = std::clamp(FPosition, FMin, FMax);
  if (HandleAllocated()) InitializeWnd();
}

void TProgressBar::SetMax(int Value) {
  if (Value == FMax) return;
  FMax = Value;
  // The mirror of SetMin: a maximum below Min pulls Min down with it.
  FMin = std::min(FMin, FMax);
  FPosition = std::clamp(FPosition, FMin, FMax);
  if (HandleAllocated()) InitializeWnd();
}

void TProgressBar::SetPosition(int Value) {
  // Clamped before the comparison, so pushing a full bar further sends no message and no event.
  Value = std::clamp(Value, FMin, FMax);
  if (Value == FPosition) return;
  FPosition = Value;
  if (HandleAllocated()) SendMessageW(Handle(), PBM_SETPOS, static_cast<WPARAM>(FPosition), 0);
  NotifyAccessible(this, EVENT_OBJECT_VALUECHANGE);
}

LONG TProgressBar::AccessibleRole() const { return ROLE_SYSTEM_PROGRESSBAR; }

bool TProgressBar::AccessibleValue(String& Value) const {
  // Widened to long long because the span of two ints, and the product with 100, can overflow an
  // int. From 50 to 250 at 140 this is 90 * 100 / 200, or "45%"; fractions are cut off, and an
  // empty range reads "0%".
  const long long span = static_cast<long long>(FMax) - FMin;
  const long long percent = span > 0 ? (static_cast<long long>(FPosition) - FMin) * 100 / span : 0;
  Value = std::to_wstring(percent) + L"%";
  return true;
}

void TProgressBar::SetBarColor(TColor Value) {
  if (Value == FBarColor) return;
  FBarColor = Value;
  if (HandleAllocated()) {
    // CLR_DEFAULT takes back a colour set earlier; InitializeWnd can leave the message out, as a
    // new control starts with its default.
    const LPARAM color = FBarColor == clDefault ? static_cast<LPARAM>(CLR_DEFAULT)
                                                : static_cast<LPARAM>(ColorToRGB(FBarColor));
    SendMessageW(Handle(), PBM_SETBARCOLOR, 0, color);
  }
}

// ===========================================================================
// TRichEdit

TRichEdit::TRichEdit(TComponent* AOwner) : TControl(AOwner), FLines(std::make_unique<TStringList>()) {
  SetVisible(false);
  SetBounds(0, 0, 185, 89);
}

// The list dies with FLines, so a pointer obtained from Lines() must not outlive this object.
TRichEdit::~TRichEdit() = default;
