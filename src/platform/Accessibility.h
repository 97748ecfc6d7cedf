// Accessibility: what screen readers and UI automation read of the layer's
// windows, through Microsoft Active Accessibility (IAccessible), which
// Windows also bridges to UI Automation.
//
// Class index:
//   TAccessibleWindow    the IAccessible of one windowed control that draws
//                        itself: the control (CHILDID_SELF) and, as simple
//                        elements, its shown children that have a role
//                        (made and owned by TWinControl::AccessibleObject)
//   AnswerGetObject      the answer to WM_GETOBJECT (OBJID_CLIENT)
//   NotifyAccessible     raises a WinEvent for a control as its parent's
//                        object shows it (name, value, state, shown, hidden)
//   AccessibleAlert      raises EVENT_SYSTEM_ALERT for a control whose text
//                        the user must not miss (the outcome of an update)
//
// A child's id is TControl::AccessibleId, fixed for the control's life, so
// an event raised before a screen change still names the right control.
// Hidden children are not enumerated and not counted; asked for by id they
// answer with STATE_SYSTEM_INVISIBLE. The children are enumerated in reading
// order: top to bottom, then left to right.
#pragma once

#include <windows.h>

class TControl;
class TWinControl;
class TAccessibleWindow;

// Answers WM_GETOBJECT for Control's window: the LRESULT of its accessible
// object (made on first use, owned by Control) for OBJID_CLIENT, 0 otherwise
// (the system then answers with its own object).
LRESULT AnswerGetObject(TWinControl* Control, WPARAM WParam, LPARAM LParam);

// Raises Event (EVENT_OBJECT_NAMECHANGE, EVENT_OBJECT_VALUECHANGE,
// EVENT_OBJECT_STATECHANGE, EVENT_OBJECT_SHOW, EVENT_OBJECT_HIDE,
// EVENT_SYSTEM_ALERT) for Control in its parent window's client object.
// Nothing happens for a control without a role, without a parent window, or
// whose parent shows no children.
void NotifyAccessible(TControl* Control, DWORD Event);

// The alert screen readers announce at once, whatever has the focus.
inline void AccessibleAlert(TControl* Control) { NotifyAccessible(Control, EVENT_SYSTEM_ALERT); }
