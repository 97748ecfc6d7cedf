// The keyboard on a form of real windows: Tab and Shift+Tab in tab order
// over the shown, enabled tab stops, Esc offered to the form's controls, the
// focus handed back to the form's active control when the form is
// activated, and the keyboard cues' state (WM_CHANGEUISTATE,
// WM_UPDATEUISTATE, WM_QUERYUISTATE) that the focus rectangle follows.
#include "platform/Forms.h"
#include "platform/StdCtrls.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

void PumpMessages() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

// A windowed control that may answer Esc as a Cancel button does, and counts
// what reaches it.
class KeyProbe : public TCustomControl {
 public:
  using TCustomControl::TCustomControl;
  bool TakesEsc = false;
  int EscTaken = 0;
  int UIStateChanges = 0;

  void Dispatch(void* Message) override {
    auto& m = *static_cast<TMessage*>(Message);
    if (m.Msg == CM_DIALOGKEY) {
      m.Result = 0;
      if (m.WParam == VK_ESCAPE && TakesEsc && CanFocus()) {
        ++EscTaken;
        m.Result = 1;
      }
      return;
    }
    TCustomControl::Dispatch(Message);
  }

 protected:
  void UIStateChanged() override { ++UIStateChanges; }
};

// Shift held (or not) as GetKeyState reports it to this thread.
class HeldShift {
 public:
  HeldShift() {
    GetKeyboardState(FSaved);
    BYTE keys[256];
    GetKeyboardState(keys);
    keys[VK_SHIFT] = 0x80;
    SetKeyboardState(keys);
  }
  ~HeldShift() { SetKeyboardState(FSaved); }
  HeldShift(const HeldShift&) = delete;
  HeldShift& operator=(const HeldShift&) = delete;

 private:
  BYTE FSaved[256];
};

// One shown form for the whole program: under Wine without a window manager
// each shown window that goes waits two seconds for X.
TForm* SharedForm() {
  static TForm* form = [] {
    auto* f = new TForm(nullptr);
    f->SetBorderStyle(bsNone);
    f->SetBounds(50, 50, 400, 200);
    f->Show();
    return f;
  }();
  return form;
}

class KeyboardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    form = SharedForm();
    SetForegroundWindow(form->Handle());
    // Made in this order; the tab order below is another.
    a = NewProbe(L"a", 10);
    b = NewProbe(L"b", 60);
    edit = new TEdit(nullptr);
    made.push_back(edit);
    edit->SetParent(form);
    edit->SetBounds(10, 120, 100, 21);
    c = NewProbe(L"c", 110);
    d = NewProbe(L"d", 160);
    d->SetTabStop(false);
    PumpMessages();
  }
  void TearDown() override {
    for (TControl* control : made) delete control;
    form->SetActiveControl(nullptr);
    // The next test starts with the cues as a new window has them.
    SendMessageW(form->Handle(), WM_UPDATEUISTATE, MAKEWPARAM(UIS_CLEAR, UISF_HIDEFOCUS | UISF_HIDEACCEL), 0);
    PumpMessages();
  }

  KeyProbe* NewProbe(const wchar_t* Name, int Left) {
    auto* probe = new KeyProbe(nullptr);
    made.push_back(probe);
    probe->SetParent(form);
    probe->SetBounds(Left, 10, 40, 30);
    probe->SetCaption(Name);
    probe->SetTabStop(true);
    return probe;
  }

  // A key as the message loop hands it to the window with the focus.
  static void Press(WORD Key) {
    HWND focus = GetFocus();
    SendMessageW(focus, WM_KEYDOWN, Key, 0);
    SendMessageW(focus, WM_KEYUP, Key, 0xC0000000);
    PumpMessages();
  }
  static std::wstring Focused() {
    wchar_t text[64] = L"";
    HWND focus = GetFocus();
    if (focus == nullptr) return L"(none)";
    if (focus == SharedForm()->Handle()) return L"(form)";
    GetWindowTextW(focus, text, 64);
    return text;
  }
  static WORD UIStateOf(TWinControl* Control) {
    return static_cast<WORD>(SendMessageW(Control->Handle(), WM_QUERYUISTATE, 0, 0));
  }

  TForm* form = nullptr;
  KeyProbe *a = nullptr, *b = nullptr, *c = nullptr, *d = nullptr;
  TEdit* edit = nullptr;
  std::vector<TControl*> made;
};

TEST_F(KeyboardTest, TabFollowsTheTabOrderOverShownEnabledTabStopsAndWraps) {
  edit->SetText(L"edit");
  // Tab order: c, a, edit, b, d (d is no tab stop).
  c->SetTabOrder(0);
  b->SetTabOrder(3);
  EXPECT_EQ(c->TabOrder(), 0);
  EXPECT_EQ(a->TabOrder(), 1);
  EXPECT_EQ(edit->TabOrder(), 2);
  EXPECT_EQ(b->TabOrder(), 3);
  EXPECT_EQ(d->TabOrder(), 4);
  d->SetTabOrder(99);
  EXPECT_EQ(d->TabOrder(), 4) << "clamped to the list";

  c->SetFocus();
  std::vector<std::wstring> seen;
  for (int i = 0; i < 5; ++i) {
    Press(VK_TAB);
    seen.push_back(Focused());
  }
  EXPECT_EQ(seen, (std::vector<std::wstring>{L"a", L"edit", L"b", L"c", L"a"}));

  // Hidden and disabled controls are passed over, both ways.
  edit->Hide();
  b->SetEnabled(false);
  c->SetFocus();
  Press(VK_TAB);
  EXPECT_EQ(Focused(), L"a");
  Press(VK_TAB);
  EXPECT_EQ(Focused(), L"c") << "round the end, past b and the hidden box";
  {
    HeldShift shift;
    Press(VK_TAB);
    EXPECT_EQ(Focused(), L"a");
    Press(VK_TAB);
    EXPECT_EQ(Focused(), L"c");
  }
  // The only control that can take the focus keeps it.
  a->SetEnabled(false);
  Press(VK_TAB);
  EXPECT_EQ(Focused(), L"c");
}

TEST_F(KeyboardTest, TabFromTheFormItselfStartsAtEitherEnd) {
  SetFocus(form->Handle());
  form->SetActiveControl(nullptr);
  ASSERT_EQ(Focused(), L"(form)");
  Press(VK_TAB);
  EXPECT_EQ(Focused(), L"a");
  SetFocus(form->Handle());
  form->SetActiveControl(nullptr);
  {
    HeldShift shift;
    Press(VK_TAB);
  }
  EXPECT_EQ(Focused(), L"c") << "d is no tab stop";
}

TEST_F(KeyboardTest, AKeyTheFocusedControlTakesDoesNotMoveTheFocus) {
  a->SetOnKeyDown([](TObject*, WORD& Key, TShiftState) {
    if (Key == VK_TAB) Key = 0;
  });
  a->SetFocus();
  Press(VK_TAB);
  EXPECT_EQ(Focused(), L"a");
}

TEST_F(KeyboardTest, EscGoesToTheControlThatTakesItWhenItCanTakeTheFocus) {
  c->TakesEsc = true;
  a->SetFocus();
  Press(VK_ESCAPE);
  EXPECT_EQ(c->EscTaken, 1);
  // From the edit box too: the key works the window, not the box.
  edit->SetFocus();
  Press(VK_ESCAPE);
  EXPECT_EQ(c->EscTaken, 2);
  // Disabled or hidden, it answers nothing and nobody takes the key.
  c->SetEnabled(false);
  Press(VK_ESCAPE);
  c->SetEnabled(true);
  c->Hide();
  EXPECT_EQ(form->Perform(CM_DIALOGKEY, VK_ESCAPE, 0), 0);
  EXPECT_EQ(c->EscTaken, 2);
  // Other keys are not offered.
  c->Show();
  a->SetFocus();
  Press(VK_RETURN);
  Press('X');
  EXPECT_EQ(c->EscTaken, 2);
}

TEST_F(KeyboardTest, TheFormHandsTheFocusBackToItsActiveControlAndForgetsOneThatGoes) {
  b->SetFocus();
  EXPECT_EQ(form->ActiveControl(), b);
  // Activating the window gives the focus to the window; b gets it back.
  SendMessageW(form->Handle(), WM_ACTIVATE, WA_ACTIVE, 0);
  EXPECT_EQ(Focused(), L"b");
  // Given to the window itself, the focus stays there.
  SetFocus(form->Handle());
  EXPECT_EQ(Focused(), L"(form)");

  form->SetActiveControl(c);
  EXPECT_EQ(Focused(), L"c");
  // A control that cannot take the focus leaves it on the form's window.
  a->Hide();
  form->SetActiveControl(a);
  EXPECT_EQ(Focused(), L"(form)");
  form->SetActiveControl(nullptr);
  EXPECT_EQ(Focused(), L"(form)");
  SendMessageW(form->Handle(), WM_ACTIVATE, WA_ACTIVE, 0);
  EXPECT_EQ(Focused(), L"(form)") << "no active control: the form keeps the focus";

  d->SetFocus();
  EXPECT_EQ(form->ActiveControl(), d);
  made.erase(std::find(made.begin(), made.end(), d));
  delete d;
  EXPECT_EQ(form->ActiveControl(), nullptr);
}

TEST_F(KeyboardTest, KeyboardCuesAreHiddenUntilTheKeyboardWorksTheWindow) {
  EXPECT_EQ(UIStateOf(form), 0) << "a window shows the cues until told otherwise";
  // Asked by a child, answered by the top-level window for every window.
  SendMessageW(b->Handle(), WM_CHANGEUISTATE, MAKEWPARAM(UIS_INITIALIZE, UISF_HIDEFOCUS | UISF_HIDEACCEL), 0);
  for (TWinControl* w : {static_cast<TWinControl*>(form), static_cast<TWinControl*>(a),
                         static_cast<TWinControl*>(edit)})
    EXPECT_EQ(UIStateOf(w), UISF_HIDEFOCUS | UISF_HIDEACCEL);
  EXPECT_EQ(a->UIState(), UISF_HIDEFOCUS | UISF_HIDEACCEL);
  EXPECT_EQ(a->UIStateChanges, 1);
  // A window made later starts as its parent is.
  KeyProbe* late = NewProbe(L"late", 210);
  late->HandleNeeded();
  EXPECT_EQ(late->UIState(), UISF_HIDEFOCUS | UISF_HIDEACCEL);

  // Keys that do not work the window change nothing; Tab shows the focus.
  a->SetFocus();
  Press('X');
  Press(VK_ESCAPE);
  EXPECT_EQ(a->UIState(), UISF_HIDEFOCUS | UISF_HIDEACCEL);
  Press(VK_TAB);
  for (KeyProbe* p : {a, b, late}) EXPECT_EQ(p->UIState(), UISF_HIDEACCEL);
  EXPECT_EQ(a->UIStateChanges, 2);
  EXPECT_EQ(late->UIStateChanges, 1);
  // Shown stays shown: another key changes nothing.
  Press(VK_SPACE);
  EXPECT_EQ(a->UIStateChanges, 2);

  // Space, Enter and the arrows show it as well.
  for (WORD key : {WORD(VK_SPACE), WORD(VK_RETURN), WORD(VK_LEFT), WORD(VK_DOWN)}) {
    SendMessageW(form->Handle(), WM_UPDATEUISTATE, MAKEWPARAM(UIS_SET, UISF_HIDEFOCUS), 0);
    ASSERT_EQ(a->UIState() & UISF_HIDEFOCUS, UISF_HIDEFOCUS);
    a->SetFocus();
    Press(key);
    EXPECT_EQ(a->UIState() & UISF_HIDEFOCUS, 0) << key;
  }
}

}  // namespace
