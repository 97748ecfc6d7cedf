// The interaction flags of the skinned control base on a real window: which
// input sets or clears which flag, that every change is drawn at once (before
// the events and the base behaviour), that capture loss and SetEnabled repaint
// later, that the background is never erased, that the system is asked for
// leave (and, with Repeated, hover) notices, and that hover notices turn a
// held button into repeated mouse-downs.
#include "gui/controls/GsButton.h"

#include "ControlTools.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace controltest;

namespace {

using Log = std::vector<std::string>;

std::string ButtonName(TMouseButton b) { return b == mbLeft ? "L" : b == mbRight ? "R" : "M"; }

// Logs each Paint with the three flags, and every platform event, in order.
class Probe : public gs::GsCustomControl {
 public:
  Probe(TComponent* owner, Log& log) : GsCustomControl(owner), FLog(log) {
    FOnMouseEnter = [this](TObject*) { FLog.push_back("enter"); };
    FOnMouseLeave = [this](TObject*) { FLog.push_back("leave"); };
    SetOnMouseMove([this](TObject*, TShiftState, int x, int y) {
      FLog.push_back("move " + std::to_string(x) + "," + std::to_string(y));
    });
    SetOnMouseDown([this](TObject*, TMouseButton b, TShiftState s, int x, int y) {
      FLog.push_back("down " + ButtonName(b) + " " + std::to_string(x) + "," + std::to_string(y));
      LastShift = s;
    });
    SetOnMouseUp([this](TObject*, TMouseButton b, TShiftState, int, int) { FLog.push_back("up " + ButtonName(b)); });
    SetOnClick([this](TObject*) { FLog.push_back("click"); });
    SetOnKeyDown([this](TObject*, WORD& k, TShiftState) { FLog.push_back("keydown " + std::to_string(k)); });
    SetOnKeyUp([this](TObject*, WORD& k, TShiftState) { FLog.push_back("keyup " + std::to_string(k)); });
    SetOnEnter([this](TObject*) { FLog.push_back("focus"); });
    SetOnExit([this](TObject*) { FLog.push_back("unfocus"); });
  }
  void SetRepeated(bool value) { FRepeated = value; }
  bool InControl() const { return FMouseInControl; }
  bool Pressed() const { return FMousePressed; }
  bool KeyHeld() const { return FKeyPressed; }
  TShiftState LastShift = 0;

 protected:
  void Paint() override {
    FLog.push_back(std::string("paint ") + (FMouseInControl ? "H" : "-") + (FMousePressed ? "P" : "-") +
                   (FKeyPressed ? "K" : "-"));
  }

 private:
  Log& FLog;
};

class CustomControlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    form = SharedForm();
    probe = new Probe(nullptr, log);
    probe->SetParent(form);
    probe->SetBounds(20, 20, 60, 30);
    Settle(form);
    log.clear();
  }
  void TearDown() override {
    ReleaseCapture();
    delete probe;
    Pump();
  }

  // Sends one message and answers what it logged.
  Log Do(UINT msg, WPARAM wp = 0, int x = 0, int y = 0) {
    log.clear();
    SendMouse(probe, msg, wp, x, y);
    return log;
  }

  TForm* form = nullptr;
  Probe* probe = nullptr;
  Log log;
};

TEST_F(CustomControlTest, EachInputDrawsItsChangeAtOnceBeforeTheEventsAndTheBaseBehaviour) {
  struct Step {
    const char* what;
    UINT msg;
    WPARAM wp;
    int x, y;
    Log expected;
  };
  const Step steps[] = {
      {"move in", WM_MOUSEMOVE, 0, 5, 5, {"paint H--", "enter", "move 5,5"}},
      {"move inside", WM_MOUSEMOVE, 0, 6, 5, {"move 6,5"}},
      {"left down", WM_LBUTTONDOWN, MK_LBUTTON, 6, 5, {"paint HP-", "down L 6,5"}},
      {"drag out", WM_MOUSEMOVE, MK_LBUTTON, -4, 5, {"paint -P-", "move -4,5"}},
      {"drag further", WM_MOUSEMOVE, MK_LBUTTON, -9, 5, {"move -9,5"}},
      {"drag back", WM_MOUSEMOVE, MK_LBUTTON, 59, 29, {"paint HP-", "enter", "move 59,29"}},
      {"right down", WM_RBUTTONDOWN, MK_RBUTTON | MK_LBUTTON, 7, 7, {"down R 7,7"}},
      {"right up", WM_RBUTTONUP, MK_LBUTTON, 7, 7, {"up R"}},
      {"space", WM_KEYDOWN, VK_SPACE, 0, 0, {"paint HPK", "keydown 32"}},
      {"space repeat", WM_KEYDOWN, VK_SPACE, 0, 0, {"keydown 32"}},
      {"enter key while space held", WM_KEYDOWN, VK_RETURN, 0, 0, {"keydown 13"}},
      {"space up", WM_KEYUP, VK_SPACE, 0, 0, {"paint HP-", "keyup 32"}},
      {"other key", WM_KEYDOWN, 'A', 0, 0, {"keydown 65"}},
      {"enter key", WM_KEYDOWN, VK_RETURN, 0, 0, {"paint HPK", "keydown 13"}},
      {"enter key up", WM_KEYUP, VK_RETURN, 0, 0, {"paint HP-", "keyup 13"}},
      {"leave notice", WM_MOUSELEAVE, 0, 0, 0, {"paint -P-", "leave"}},
      {"second leave notice", WM_MOUSELEAVE, 0, 0, 0, {"paint -P-", "leave"}},
  };
  for (const Step& s : steps) EXPECT_EQ(Do(s.msg, s.wp, s.x, s.y), s.expected) << s.what;
}

TEST_F(CustomControlTest, ReleasingTheLeftButtonEndsThePressAndClicksOnlyOverTheControl) {
  Do(WM_MOUSEMOVE, 0, 5, 5);
  Do(WM_LBUTTONDOWN, MK_LBUTTON, 5, 5);
  ASSERT_TRUE(probe->Pressed());
  // The layer lets the mouse go before MouseUp; losing the capture already
  // ended the press, so the new look comes with the next paint.
  EXPECT_EQ(Do(WM_LBUTTONUP, 0, 5, 5), (Log{"up L", "click"}));
  EXPECT_FALSE(probe->Pressed());
  EXPECT_TRUE(HasPendingPaint(probe));
  log.clear();
  Settle(form);
  EXPECT_EQ(log, Log{"paint H--"});

  Do(WM_LBUTTONDOWN, MK_LBUTTON, 5, 5);
  Do(WM_MOUSEMOVE, MK_LBUTTON, 80, 5);
  EXPECT_EQ(Do(WM_LBUTTONUP, 0, 80, 5), Log{"up L"}) << "released outside: no click";
}

TEST_F(CustomControlTest, SpaceAndEnterChangeTheLookButNeverClick) {
  for (WORD key : {WORD(VK_SPACE), WORD(VK_RETURN)}) {
    Do(WM_KEYDOWN, key);
    EXPECT_TRUE(probe->KeyHeld());
    const Log up = Do(WM_KEYUP, key);
    EXPECT_FALSE(probe->KeyHeld());
    EXPECT_EQ(std::count(up.begin(), up.end(), "click"), 0) << key;
  }
}

TEST_F(CustomControlTest, FocusChangesAlwaysDrawAtOnce) {
  probe->SetFocus();
  EXPECT_EQ(log, (Log{"paint ---", "focus"}));
  log.clear();
  SetFocus(form->Handle());
  EXPECT_EQ(log, (Log{"paint ---", "unfocus"}));
}

TEST_F(CustomControlTest, LosingTheCaptureClearsThePressAndRepaintsLater) {
  Do(WM_MOUSEMOVE, 0, 5, 5);
  Do(WM_LBUTTONDOWN, MK_LBUTTON, 5, 5);
  ASSERT_EQ(GetCapture(), probe->Handle());
  Settle(form);
  log.clear();

  // Another window takes the mouse, as a message box would.
  SetCapture(form->Handle());
  EXPECT_FALSE(probe->Pressed());
  EXPECT_TRUE(log.empty()) << "no immediate paint: " << (log.empty() ? "" : log.front());
  EXPECT_TRUE(HasPendingPaint(probe));
  ReleaseCapture();
  Settle(form);
  EXPECT_EQ(log, Log{"paint H--"});
  // The press ended without a click.
  EXPECT_EQ(Do(WM_LBUTTONUP, 0, 5, 5), Log{"up L"});
}

TEST_F(CustomControlTest, SetEnabledRepaintsLater) {
  for (bool enabled : {false, true}) {
    probe->SetEnabled(enabled);
    EXPECT_TRUE(log.empty());
    EXPECT_TRUE(HasPendingPaint(probe)) << enabled;
    Settle(form);
    EXPECT_EQ(log, Log{"paint ---"});
    log.clear();
  }
  // Also when nothing changes: the control asks for the repaint itself.
  probe->SetEnabled(true);
  EXPECT_TRUE(HasPendingPaint(probe));
}

TEST_F(CustomControlTest, TheBackgroundIsNeverErased) {
  probe->SetColor(clRed);
  EXPECT_EQ(SendMessageW(probe->Handle(), WM_ERASEBKGND, 0, 0), 1);
  // The off-screen paint starts from what the target holds and erases
  // through WindowProc; the control's Paint draws nothing here, so the
  // prefilled green must survive (an erase would fill it red).
  auto target = SolidBitmap(60, 30, clLime);
  SendMessageW(probe->Handle(), WM_PRINTCLIENT, reinterpret_cast<WPARAM>(target->Canvas()->Handle()), PRF_CLIENT);
  EXPECT_EQ(PixelOf(target.get(), 30, 15), clLime);
}

TEST_F(CustomControlTest, HoverNoticesTurnAHeldButtonIntoRepeatedMouseDowns) {
  probe->SetRepeated(true);
  Do(WM_MOUSEMOVE, 0, 5, 5);
  Do(WM_LBUTTONDOWN, MK_LBUTTON, 5, 5);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Do(WM_MOUSEHOVER, MK_LBUTTON, 8, 9), Log{"down L 8,9"}) << i;

  struct Case {
    WPARAM keys;
    Log expected;
    TShiftState shift;
  };
  const Case cases[] = {
      {MK_RBUTTON, {"down R 8,9"}, ssRight},
      {MK_MBUTTON | MK_SHIFT, {"down M 8,9"}, ssMiddle | ssShift},
      {MK_LBUTTON | MK_RBUTTON | MK_CONTROL, {"down L 8,9"}, ssLeft | ssRight | ssCtrl},
      {0, {}, 0},
      {MK_SHIFT, {}, 0},
  };
  for (const Case& c : cases) {
    probe->LastShift = 0;
    EXPECT_EQ(Do(WM_MOUSEHOVER, c.keys, 8, 9), c.expected) << c.keys;
    EXPECT_EQ(probe->LastShift, c.shift) << c.keys;
  }
}

TEST_F(CustomControlTest, AHoverMouseDownOnAnIdleControlShowsThePressAndReadsUnsignedCoordinates) {
  EXPECT_EQ(Do(WM_MOUSEHOVER, MK_LBUTTON, -1, 3), (Log{"paint -P-", "down L 65535,3"}));
}

// Where the real pointer is decides what the system tracks, so this test
// parks the pointer over the control while it asks.
class PointerOver {
 public:
  PointerOver(TControl* c, int x, int y) {
    GetCursorPos(&FSaved);
    const TPoint p = c->ClientToScreen(TPoint(x, y));
    SetCursorPos(p.x, p.y);
  }
  ~PointerOver() { SetCursorPos(FSaved.x, FSaved.y); }

 private:
  POINT FSaved{};
};

UINT SystemHoverTime() {
  UINT ms = 0;
  SystemParametersInfoW(SPI_GETMOUSEHOVERTIME, 0, &ms, 0);
  return ms;
}

TRACKMOUSEEVENT Tracking() {
  TRACKMOUSEEVENT q{sizeof q, TME_QUERY, nullptr, 0};
  TrackMouseEvent(&q);
  return q;
}

void CancelTracking(HWND wnd) {
  TRACKMOUSEEVENT c{sizeof c, TME_CANCEL | TME_HOVER | TME_LEAVE, wnd, 0};
  TrackMouseEvent(&c);
}

TEST_F(CustomControlTest, EnteringAsksForTheLeaveNoticeAndWithRepeatedForHoverToo) {
  PointerOver pointer(probe, 10, 10);
  Pump();
  for (bool repeated : {false, true}) {
    CancelTracking(probe->Handle());
    Do(WM_MOUSELEAVE);
    probe->SetRepeated(repeated);
    Do(WM_MOUSEMOVE, 0, 10, 10);
    const TRACKMOUSEEVENT t = Tracking();
    EXPECT_EQ(t.hwndTrack, probe->Handle());
    EXPECT_EQ(t.dwFlags, repeated ? DWORD(TME_HOVER | TME_LEAVE) : DWORD(TME_LEAVE));
    if (repeated) {
      EXPECT_EQ(t.dwHoverTime, SystemHoverTime());
    }
  }
  // A hover notice spends the hover request; the control asks again.
  CancelTracking(probe->Handle());
  Do(WM_MOUSEHOVER, MK_LBUTTON, 10, 10);
  EXPECT_EQ(Tracking().dwFlags, DWORD(TME_HOVER | TME_LEAVE));
  CancelTracking(probe->Handle());
}

}  // namespace
