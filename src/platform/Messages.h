// Window messages as the component layer passes them around.
//
// Class index:
//   TMessage            one window message with its result, as WindowProc sees it
//   TWndMethod          a replaceable message handler (TControl::WindowProc)
//   CM_*                the layer's own messages (above WM_APP, never sent by the system)
//   KeysToShiftState    the shift state of a mouse message's wParam
//   KeyboardShiftState  the shift state of the keyboard right now
//   MouseX, MouseY      the signed client coordinates of a mouse message
#pragma once

#include "platform/Types.h"

#include <windows.h>

#include <functional>

struct TMessage {
  UINT Msg = 0;
  WPARAM WParam = 0;
  LPARAM LParam = 0;
  LRESULT Result = 0;
};

using TWndMethod = std::function<void(TMessage& Message)>;

// Private messages of the layer, in a range the system never uses for its own.
inline constexpr UINT CM_BASE = WM_APP + 0x3000;
// Posted by TForm::Release: the form deletes itself once the message arrives,
// after every handler that was running on it has returned.
inline constexpr UINT CM_RELEASE = CM_BASE + 1;
// Posted by a window's accessible object (Accessibility.h) to carry out a
// child's default action after the screen reader's call has returned (a
// click may open a modal dialog). WParam: the child's AccessibleId.
inline constexpr UINT CM_ACCESSIBLEACTION = CM_BASE + 2;
// A key that works the window rather than the control with the focus (Tab,
// Esc), which that control did not take: sent to its form, which moves the
// focus for Tab and offers other keys to its controls in turn (a button
// that answers Esc). WParam: the virtual key; result 1: taken.
inline constexpr UINT CM_DIALOGKEY = CM_BASE + 3;

// Mouse messages carry the buttons and Shift/Ctrl in wParam; Alt is not among
// the MK_ flags, so it is read from the keyboard.
inline TShiftState KeysToShiftState(WPARAM keys) {
  TShiftState s = 0;
  if (keys & MK_SHIFT) s |= ssShift;
  if (keys & MK_CONTROL) s |= ssCtrl;
  if (keys & MK_LBUTTON) s |= ssLeft;
  if (keys & MK_RBUTTON) s |= ssRight;
  if (keys & MK_MBUTTON) s |= ssMiddle;
  if (GetKeyState(VK_MENU) < 0) s |= ssAlt;
  return s;
}

inline TShiftState KeyboardShiftState() {
  TShiftState s = 0;
  if (GetKeyState(VK_SHIFT) < 0) s |= ssShift;
  if (GetKeyState(VK_CONTROL) < 0) s |= ssCtrl;
  if (GetKeyState(VK_MENU) < 0) s |= ssAlt;
  if (GetKeyState(VK_LBUTTON) < 0) s |= ssLeft;
  if (GetKeyState(VK_RBUTTON) < 0) s |= ssRight;
  if (GetKeyState(VK_MBUTTON) < 0) s |= ssMiddle;
  return s;
}

// Client coordinates are signed 16-bit values: while the mouse is captured a
// point left of or above the window arrives negative.
inline int MouseX(LPARAM lp) { return static_cast<short>(LOWORD(lp)); }
inline int MouseY(LPARAM lp) { return static_cast<short>(HIWORD(lp)); }
inline LPARAM MakeMouseLParam(int x, int y) {
  return MAKELPARAM(static_cast<WORD>(static_cast<short>(x)), static_cast<WORD>(static_cast<short>(y)));
}
