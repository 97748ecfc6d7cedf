// The accessible object of a form, read in-process through the same
// interfaces a screen reader uses from another process
// (AccessibleObjectFromWindow, AccessibleChildren, IAccessible): the shown
// children in reading order with their roles, names, values and states,
// hidden ones left out, the default action posted and carried out, hit
// testing and places; the WinEvents the layer raises; and the object cut off
// once its form is gone.
#include "platform/Accessibility.h"
#include "platform/ComCtrls.h"
#include "platform/Forms.h"
#include "platform/StdCtrls.h"

#include <windows.h>
#include <oleacc.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <iterator>
#include <string>
#include <vector>

namespace {

// A windowed control that reads as a push button and counts its default actions.
class PushControl : public TCustomControl {
 public:
  using TCustomControl::TCustomControl;
  LONG AccessibleRole() const override { return ROLE_SYSTEM_PUSHBUTTON; }
  String AccessibleDefaultAction() const override { return L"Press"; }
  // Counting instead of acting lets a test see when the action ran: Presses is still 0 after
  // accDoDefaultAction returns and 1 after PumpMessages.
  void DoAccessibleDefaultAction() override { ++Presses; }
  int Presses = 0;
};

// A windowless picture: no role, so not shown to screen readers.
class Picture : public TGraphicControl {
 public:
  using TGraphicControl::TGraphicControl;
};

// Drains the queue and returns as soon as it is empty, so it cannot hang a test. The null window
// filter takes the messages of every window of this thread. Posted default actions run here, and
// so do out-of-context WinEvent callbacks, so a test sees neither until it pumps.
void PumpMessages() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
}

// IAccessible names a child by a VT_I4 VARIANT, where CHILDID_SELF (0) means the object itself. An
// integer VARIANT owns nothing, so callers need no VariantClear.
VARIANT Child(LONG Id) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_I4;
  v.lVal = Id;
  return v;
}

// Takes over the string and frees it, so the caller's pointer must not be used afterwards. A null
// BSTR becomes "(none)" while an empty one stays empty, which keeps "has no value" apart from "has
// an empty value" in the expected lines.
std::wstring Take(BSTR Text) {
  std::wstring s = Text != nullptr ? std::wstring(Text, SysStringLen(Text)) : std::wstring(L"(none)");
  SysFreeString(Text);
  return s;
}

// Every WinEvent this thread hears while it lives (out of context: the
// events arrive through the message queue).
class HeardEvents {
 public:
  // The pointer is set before the hook so that the callback finds its listener from the first
  // event on. There is one such pointer per thread, so only one HeardEvents may live on a thread
  // at a time.
  HeardEvents() {
    tHeard = this;
    FHook = SetWinEventHook(EVENT_MIN, EVENT_MAX, nullptr, OnEvent, GetCurrentProcessId(), GetCurrentThreadId(),
                            WINEVENT_OUTOFCONTEXT);
  }
  ~HeardEvents() {
    if (FHook != nullptr) UnhookWinEvent(FHook);
    tHeard = nullptr;
  }
  // A copy would unhook the same hook a second time, and tHeard would still point at the first
  // object.
  HeardEvents(const HeardEvents&) = delete;
  HeardEvents& operator=(const HeardEvents&) = delete;

  struct Event {
    DWORD Kind;
    HWND Window;
    LONG Object;
    LONG Child;
    bool operator==(const Event&) const = default;
  };
  bool Hooked() const { return FHook != nullptr; }
  // The events about the children of Window's client object.
  std::vector<Event> About(HWND Window) {
    // Pumping comes first because the events wait in the queue until then; without it the list
    // would lack the latest changes.
    PumpMessages();
    std::vector<Event> found;
    for (const Event& e : FEvents)
      if (e.Window == Window && e.Object == OBJID_CLIENT && e.Child != CHILDID_SELF) found.push_back(e);
    // Drops the events that did not match as well, so the next call reports only what happened
    // since this one. Tests use that by calling About once and ignoring the result before the
    // changes they measure.
    FEvents.clear();
    return found;
  }

 private:
  // A WinEvent callback gets no user data, so the listener is reached through tHeard. The null
  // check covers a call that comes when no listener lives.
  static void CALLBACK OnEvent(HWINEVENTHOOK, DWORD Kind, HWND Window, LONG Object, LONG ChildId, DWORD, DWORD) {
    if (tHeard != nullptr) tHeard->FEvents.push_back({Kind, Window, Object, ChildId});
  }
  static inline thread_local HeardEvents* tHeard = nullptr;
  HWINEVENTHOOK FHook = nullptr;
  std::vector<Event> FEvents;
};

// GoogleTest finds this by its name and argument type and uses it in failure messages. The stream
// goes back to decimal after the kind, or the child id would print in hex too.
void PrintTo(const HeardEvents::Event& E, std::ostream* Out) {
  *Out << "{event 0x" << std::hex << E.Kind << std::dec << ", child " << E.Child << "}";
}

class AccessibilityTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The result is kept because only a successful call, S_FALSE included, may be paired with
    // CoUninitialize in TearDown.
    com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    form = std::make_unique<TForm>(nullptr, 0);
    form->SetBorderStyle(bsNone);
    form->SetBounds(40, 30, 400, 300);
    form->SetCaption(L"Update");

    // The controls are created out of reading order on purpose of the check: by top, then left,
    // they read title 11, message 53, edit 83, note 120, bar 138, then Yes (left 200) before No
    // (left 300) at top 250. A list in creation order would start with the bar and put No before
    // Yes.
    bar = new TProgressBar(form.get());
    bar->SetParent(form.get());
    bar->SetBounds(34, 138, 300, 17);
    edit = new TEdit(form.get());
    edit->SetParent(form.get());
    edit->SetBounds(34, 83, 200, 21);
    picture = new Picture(form.get());
    picture->SetParent(form.get());
    // Covers the whole client area, so every hit test point also lies on the picture.
    picture->SetBounds(0, 0, 400, 300);
    no = NewButton(L"No", 300, 250);
    yes = NewButton(L"Yes", 200, 250);
    title = NewLabel(L"Corvault", 73, 11);
    message = NewLabel(L"Select BIOS file.", 34, 53);
    // In a caption "&&" stands for one ampersand and a single "&" marks the access key, so the
    // accessible name must read "Tools & drivers".
    note = NewLabel(L"Tools && &drivers", 34, 120);
    hidden = NewLabel(L"BIOS update fail.", 34, 200);
    hidden->Hide();
    // The window exists but is not shown: under Wine without a window
    // manager, destroying a shown window waits two seconds for X.
    SetWindowTextW(form->Handle(), L"BIOS update tool");
  }
  void TearDown() override {
    // The order matters: the interface is released while COM is still initialized, the form goes
    // next, and the pump clears messages left in the queue so that the next test does not receive
    // them.
    object.reset();
    form.reset();
    PumpMessages();
    if (SUCCEEDED(com)) CoUninitialize();
  }

  PushControl* NewButton(const wchar_t* Caption, int Left, int Top) {
    auto* b = new PushControl(form.get());
    b->SetParent(form.get());
    b->SetBounds(Left, Top, 80, 30);
    b->SetCaption(Caption);
    return b;
  }
  TLabel* NewLabel(const wchar_t* Text, int Left, int Top) {
    auto* l = new TLabel(form.get());
    l->SetParent(form.get());
    l->SetLeft(Left);
    l->SetTop(Top);
    l->SetCaption(Text);
    return l;
  }

  // The form's client object, asked for as a screen reader asks.
  IAccessible* Object() {
    // Asked for once and then kept, so later reads in a test go through the same object. The
    // unique_ptr takes over the reference the call returned. On failure raw stays null and the
    // caller gets null.
    if (!object) {
      IAccessible* raw = nullptr;
      const HRESULT hr = AccessibleObjectFromWindow(form->Handle(), static_cast<DWORD>(OBJID_CLIENT),
                                                    __uuidof(IAccessible), reinterpret_cast<void**>(&raw));
      EXPECT_EQ(hr, S_OK);
      object.reset(raw);
    }
    return object.get();
  }

  // One line per shown child, in the order AccessibleChildren gives them.
  std::vector<std::wstring> Read() {
    IAccessible* acc = Object();
    std::vector<std::wstring> lines;
    if (acc == nullptr) return lines;
    LONG count = 0;
    EXPECT_EQ(acc->get_accChildCount(&count), S_OK);
    // Two slots more than the reported count, so an object that hands out more children than it
    // counts shows up as got differing from count. Asking for too many makes AccessibleChildren
    // return S_FALSE, hence SUCCEEDED rather than S_OK.
    std::vector<VARIANT> children(static_cast<std::size_t>(count) + 2);
    LONG got = 0;
    EXPECT_TRUE(SUCCEEDED(AccessibleChildren(acc, 0, count + 2, children.data(), &got)));
    EXPECT_EQ(got, count);
    for (LONG i = 0; i < got; ++i) lines.push_back(Line(children[static_cast<std::size_t>(i)].lVal));
    return lines;
  }

  // Builds "role name = value" followed by the states in a fixed order, so a hidden label ends in
  // " invisible readonly". Role and state must succeed for each child; the results for name and
  // value are not checked, since a missing one shows as "(none)".
  std::wstring Line(LONG Id) {
    IAccessible* acc = Object();
    VARIANT role;
    VARIANT state;
    BSTR name = nullptr;
    BSTR value = nullptr;
    EXPECT_EQ(acc->get_accRole(Child(Id), &role), S_OK);
    EXPECT_EQ(acc->get_accState(Child(Id), &state), S_OK);
    acc->get_accName(Child(Id), &name);
    acc->get_accValue(Child(Id), &value);
    std::wstring line = std::to_wstring(role.lVal) + L" " + Take(name) + L" = " + Take(value);
    if (state.lVal & STATE_SYSTEM_UNAVAILABLE) line += L" unavailable";
    if (state.lVal & STATE_SYSTEM_FOCUSED) line += L" focused";
    if (state.lVal & STATE_SYSTEM_INVISIBLE) line += L" invisible";
    if (state.lVal & STATE_SYSTEM_READONLY) line += L" readonly";
    return line;
  }

  // A COM object is given up by Release, never by delete.
  struct Releaser {
    void operator()(IAccessible* A) const { A->Release(); }
  };
  // Starts as a failure so that TearDown does not uninitialize COM unless SetUp initialized it.
  HRESULT com = E_FAIL;
  std::unique_ptr<TForm> form;
  std::unique_ptr<IAccessible, Releaser> object;
  TProgressBar* bar = nullptr;
  TEdit* edit = nullptr;
  Picture* picture = nullptr;
  PushControl* yes = nullptr;
  PushControl* no = nullptr;
  TLabel* title = nullptr;
  TLabel* message = nullptr;
  TLabel* note = nullptr;
  TLabel* hidden = nullptr;
};

// The trailing space matches the one Line puts between role and name.
std::wstring Role(LONG R) { return std::to_wstring(R) + L" "; }

TEST_F(AccessibilityTest, TheShownChildrenReadInReadingOrderWithRoleNameValueAndState) {
  IAccessible* acc = Object();
  ASSERT_NE(acc, nullptr);
  VARIANT role;
  ASSERT_EQ(acc->get_accRole(Child(CHILDID_SELF), &role), S_OK);
  EXPECT_EQ(role.lVal, ROLE_SYSTEM_CLIENT);
  BSTR name = nullptr;
  acc->get_accName(Child(CHILDID_SELF), &name);
  // The window text set last in SetUp is expected, not the caption "Update" given to the form
  // earlier.
  EXPECT_EQ(Take(name), L"BIOS update tool");

  bar->SetPosition(42);
  yes->SetEnabled(false);
  edit->SetText(L"Z:\\kit\\demo.cap");
  // The edit has an empty name, so nothing stands before " = ", while labels and buttons have no
  // value at all and show "(none)".
  const std::vector<std::wstring> expected = {
      Role(ROLE_SYSTEM_STATICTEXT) + L"Corvault = (none) readonly",
      Role(ROLE_SYSTEM_STATICTEXT) + L"Select BIOS file. = (none) readonly",
      Role(ROLE_SYSTEM_TEXT) + L" = Z:\\kit\\demo.cap",
      Role(ROLE_SYSTEM_STATICTEXT) + L"Tools & drivers = (none) readonly",
      Role(ROLE_SYSTEM_PROGRESSBAR) + L" = 42% readonly",
      Role(ROLE_SYSTEM_PUSHBUTTON) + L"Yes = (none) unavailable",
      Role(ROLE_SYSTEM_PUSHBUTTON) + L"No = (none)",
  };
  EXPECT_EQ(Read(), expected);

  // Hidden: not a child any more, and reads as invisible when asked by id.
  message->Hide();
  bar->Hide();
  // At top 200 this label belongs between the note (120) and the buttons (250). The second Read
  // uses the same held object, so the object must follow changes to the form and not keep a list
  // from its creation.
  hidden->Show();
  const std::vector<std::wstring> changed = {
      Role(ROLE_SYSTEM_STATICTEXT) + L"Corvault = (none) readonly",
      Role(ROLE_SYSTEM_TEXT) + L" = Z:\\kit\\demo.cap",
      Role(ROLE_SYSTEM_STATICTEXT) + L"Tools & drivers = (none) readonly",
      Role(ROLE_SYSTEM_STATICTEXT) + L"BIOS update fail. = (none) readonly",
      Role(ROLE_SYSTEM_PUSHBUTTON) + L"Yes = (none) unavailable",
      Role(ROLE_SYSTEM_PUSHBUTTON) + L"No = (none)",
  };
  EXPECT_EQ(Read(), changed);
  EXPECT_EQ(Line(message->AccessibleId()), Role(ROLE_SYSTEM_STATICTEXT) + L"Select BIOS file. = (none) invisible readonly");

  // Through IDispatch too, as clients that call by DISPID read it.
  VARIANT arg = Child(title->AccessibleId());
  // One positional argument, the child id, and no named ones: the shape a property get of accName
  // takes through Invoke.
  DISPPARAMS params{&arg, nullptr, 1, 0};
  VARIANT result;
  VariantInit(&result);
  ASSERT_EQ(acc->Invoke(DISPID_ACC_NAME, IID_NULL, 0, DISPATCH_PROPERTYGET, &params, &result, nullptr, nullptr),
            S_OK);
  ASSERT_EQ(result.vt, VT_BSTR);
  EXPECT_EQ(Take(result.bstrVal), L"Corvault");

  // The picture has no role; an id that is not a child is refused.
  BSTR none = nullptr;
  // The picture does have an id, yet it is refused like an unknown one. A hidden label differs: it
  // leaves the list but still answers by id.
  EXPECT_EQ(acc->get_accName(Child(picture->AccessibleId()), &none), E_INVALIDARG);
  EXPECT_EQ(acc->get_accName(Child(999999), &none), E_INVALIDARG);
}

TEST_F(AccessibilityTest, FocusedWindowedChildReadsFocused) {
  // The fixture leaves the form unshown, and a window has to be visible to take the focus in the
  // normal way.
  form->Show();
  no->SetFocus();
  EXPECT_EQ(Line(no->AccessibleId()), Role(ROLE_SYSTEM_PUSHBUTTON) + L"No = (none) focused");
  VARIANT focus;
  ASSERT_EQ(Object()->get_accFocus(&focus), S_OK);
  EXPECT_EQ(focus.vt, VT_I4);
  EXPECT_EQ(focus.lVal, no->AccessibleId());
}

TEST_F(AccessibilityTest, TakingTheFocusRaisesTheFocusEventOfTheChild) {
  form->Show();
  HeardEvents heard;
  ASSERT_TRUE(heard.Hooked());
  HWND wnd = form->Handle();
  // Discards what creating and showing the form raised, so that only the focus changes below are
  // counted.
  heard.About(wnd);
  using E = HeardEvents::Event;
  const auto focusOf = [wnd](TControl* C) { return E{EVENT_OBJECT_FOCUS, wnd, OBJID_CLIENT, C->AccessibleId()}; };

  no->SetFocus();
  yes->SetFocus();
  const std::vector<E> events = heard.About(wnd);
  std::vector<E> focus;
  // Moving the focus may raise other kinds of events too, so only the focus events are compared,
  // in order and with no extras.
  std::copy_if(events.begin(), events.end(), std::back_inserter(focus),
               [](const E& e) { return e.Kind == EVENT_OBJECT_FOCUS; });
  EXPECT_EQ(focus, (std::vector<E>{focusOf(no), focusOf(yes)}));
  EXPECT_EQ(Line(yes->AccessibleId()), Role(ROLE_SYSTEM_PUSHBUTTON) + L"Yes = (none) focused");
  EXPECT_EQ(Line(no->AccessibleId()), Role(ROLE_SYSTEM_PUSHBUTTON) + L"No = (none)");
}

TEST_F(AccessibilityTest, DefaultActionIsPostedAndCarriedOutOnlyForAnEnabledButton) {
  IAccessible* acc = Object();
  BSTR action = nullptr;
  ASSERT_EQ(acc->get_accDefaultAction(Child(no->AccessibleId()), &action), S_OK);
  EXPECT_EQ(Take(action), L"Press");
  // A label has no default action, which is answered with S_FALSE rather than an error.
  EXPECT_EQ(acc->get_accDefaultAction(Child(title->AccessibleId()), &action), S_FALSE);

  EXPECT_EQ(acc->accDoDefaultAction(Child(no->AccessibleId())), S_OK);
  // Posted: the action runs once the caller's call is over.
  EXPECT_EQ(no->Presses, 0);
  PumpMessages();
  EXPECT_EQ(no->Presses, 1);

  yes->SetEnabled(false);
  // Two different refusals: E_FAIL for a button that has an action but is disabled,
  // DISP_E_MEMBERNOTFOUND for a control that has none.
  EXPECT_EQ(acc->accDoDefaultAction(Child(yes->AccessibleId())), E_FAIL);
  EXPECT_EQ(acc->accDoDefaultAction(Child(title->AccessibleId())), DISP_E_MEMBERNOTFOUND);
  // Disabled between the call and the posted message: nothing happens.
  EXPECT_EQ(acc->accDoDefaultAction(Child(no->AccessibleId())), S_OK);
  // The enabled state has to be looked at again when the message arrives. The call above was
  // accepted, so a check made only there would bring Presses to 2.
  no->SetEnabled(false);
  PumpMessages();
  EXPECT_EQ(yes->Presses, 0);
  EXPECT_EQ(no->Presses, 1);

  // The button's own window (where the system reports its focus) reads as
  // the button, and its action presses it.
  yes->SetEnabled(true);
  // This object belongs to the button's window and not to the form, so CHILDID_SELF means the
  // button here. The fixture does not hold it, so the test releases it itself.
  IAccessible* own = nullptr;
  ASSERT_EQ(AccessibleObjectFromWindow(yes->Handle(), static_cast<DWORD>(OBJID_CLIENT), __uuidof(IAccessible),
                                       reinterpret_cast<void**>(&own)),
            S_OK);
  BSTR name = nullptr;
  ASSERT_EQ(own->get_accName(Child(CHILDID_SELF), &name), S_OK);
  EXPECT_EQ(Take(name), L"Yes");
  VARIANT role;
  ASSERT_EQ(own->get_accRole(Child(CHILDID_SELF), &role), S_OK);
  EXPECT_EQ(role.lVal, ROLE_SYSTEM_PUSHBUTTON);
  EXPECT_EQ(own->accDoDefaultAction(Child(CHILDID_SELF)), S_OK);
  PumpMessages();
  EXPECT_EQ(yes->Presses, 1);
  own->Release();
}

TEST_F(AccessibilityTest, PlacesHitTestAndNavigationFollowTheScreen) {
  IAccessible* acc = Object();
  long left = 0, top = 0, width = 0, height = 0;
  ASSERT_EQ(acc->accLocation(&left, &top, &width, &height, Child(no->AccessibleId())), S_OK);
  // accLocation answers in screen coordinates, so the expected corner is the button's client
  // origin converted to the screen; the size is the 80 by 30 from NewButton.
  const TPoint origin = no->ClientToScreen(TPoint(0, 0));
  EXPECT_EQ(left, origin.x);
  EXPECT_EQ(top, origin.y);
  EXPECT_EQ(width, 80);
  EXPECT_EQ(height, 30);

  // Two pixels into the label, at about (36, 55) in the form. The picture lies there as well, and
  // the label must win.
  const TPoint inside = message->ClientToScreen(TPoint(2, 2));
  VARIANT hit;
  ASSERT_EQ(acc->accHitTest(inside.x, inside.y, &hit), S_OK);
  EXPECT_EQ(hit.lVal, message->AccessibleId());
  // Over the picture only: the client area itself.
  const TPoint empty = form->ClientToScreen(TPoint(390, 5));
  ASSERT_EQ(acc->accHitTest(empty.x, empty.y, &hit), S_OK);
  EXPECT_EQ(hit.lVal, CHILDID_SELF);

  VARIANT to;
  ASSERT_EQ(acc->accNavigate(NAVDIR_FIRSTCHILD, Child(CHILDID_SELF), &to), S_OK);
  EXPECT_EQ(to.lVal, title->AccessibleId());
  ASSERT_EQ(acc->accNavigate(NAVDIR_NEXT, Child(title->AccessibleId()), &to), S_OK);
  EXPECT_EQ(to.lVal, message->AccessibleId());
  ASSERT_EQ(acc->accNavigate(NAVDIR_LASTCHILD, Child(CHILDID_SELF), &to), S_OK);
  EXPECT_EQ(to.lVal, no->AccessibleId());
  // Navigation follows the reading order and does not wrap: past the last child it answers
  // S_FALSE.
  EXPECT_EQ(acc->accNavigate(NAVDIR_NEXT, Child(no->AccessibleId()), &to), S_FALSE);
}

TEST_F(AccessibilityTest, ChangesRaiseTheWinEventsOfTheChild) {
  HeardEvents heard;
  ASSERT_TRUE(heard.Hooked());
  HWND wnd = form->Handle();
  heard.About(wnd);
  using E = HeardEvents::Event;
  const auto event = [wnd](DWORD Kind, TControl* C) { return E{Kind, wnd, OBJID_CLIENT, C->AccessibleId()}; };

  message->SetCaption(L"BIOS update is completed.");
  message->SetCaption(L"BIOS update is completed.");  // no change, no event
  // Comparing the whole list proves that the repeated caption raised nothing.
  EXPECT_EQ(heard.About(wnd), std::vector<E>{event(EVENT_OBJECT_NAMECHANGE, message)});
  hidden->Show();
  message->Hide();
  EXPECT_EQ(heard.About(wnd), (std::vector<E>{event(EVENT_OBJECT_SHOW, hidden), event(EVENT_OBJECT_HIDE, message)}));
  bar->SetPosition(7);
  edit->SetText(L"a.cap");
  yes->SetEnabled(false);
  const std::vector<E> changes = heard.About(wnd);
  // Each event is searched for instead of comparing the whole list, so additional events or
  // another order do not fail the test.
  for (const E& e : {event(EVENT_OBJECT_VALUECHANGE, bar), event(EVENT_OBJECT_VALUECHANGE, edit),
                     event(EVENT_OBJECT_STATECHANGE, yes)})
    EXPECT_NE(std::find(changes.begin(), changes.end(), e), changes.end()) << ::testing::PrintToString(e);
  AccessibleAlert(hidden);
  EXPECT_EQ(heard.About(wnd), std::vector<E>{event(EVENT_SYSTEM_ALERT, hidden)});
  // A control without a role is not announced.
  picture->Hide();
  AccessibleAlert(picture);
  // One empty list covers both steps: neither hiding the picture nor the alert for it may raise a
  // child event.
  EXPECT_EQ(heard.About(wnd), std::vector<E>{});
}

TEST_F(AccessibilityTest, AHeldObjectIsCutOffWhenItsFormGoes) {
  IAccessible* acc = Object();
  ASSERT_NE(acc, nullptr);
  // The fixture still holds its reference, so the object outlives the form and acc stays valid to
  // call. Its methods must then answer RPC_E_DISCONNECTED without reaching for the destroyed form.
  form.reset();
  LONG count = -1;
  EXPECT_EQ(acc->get_accChildCount(&count), RPC_E_DISCONNECTED);
  BSTR name = nullptr;
  EXPECT_EQ(acc->get_accName(Child(CHILDID_SELF), &name), RPC_E_DISCONNECTED);
  EXPECT_EQ(name, nullptr);
}

}  // namespace
