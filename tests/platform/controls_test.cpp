// Controls on real windows: message routing through WindowProc, mouse and
// key input into the dynamic methods (windowed, and windowless through the
// parent's hit test), the off-screen paint with windowless children, the
// canvas outside a paint, auto-size and parent/child lifetimes.
#include "platform/Controls.h"
#include "platform/Forms.h"
#include "platform/Graphics.h"
#include "platform/Handles.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using Log = std::vector<std::string>;

// Any button other than left and right is written as M.
std::string ButtonName(TMouseButton b) { return b == mbLeft ? "L" : b == mbRight ? "R" : "M"; }

std::string At(int x, int y) { return std::to_string(x) + "," + std::to_string(y); }

// A windowed control that writes its dynamic methods into a log.
class RecordingControl : public TCustomControl {
 public:
  // Keeps a reference, so the log must outlive the control. The input overrides log first and then
  // call the base, so the line is there before the base does its own work.
  RecordingControl(TComponent* owner, Log& log) : TCustomControl(owner), FLog(log) {}
  TColor Fill = clNone;

 protected:
  void MouseDown(TMouseButton b, TShiftState s, int x, int y) override {
    FLog.push_back("down " + ButtonName(b) + " " + At(x, y));
    TCustomControl::MouseDown(b, s, x, y);
  }
  void MouseMove(TShiftState s, int x, int y) override {
    FLog.push_back("move " + At(x, y));
    TCustomControl::MouseMove(s, x, y);
  }
  void MouseUp(TMouseButton b, TShiftState s, int x, int y) override {
    FLog.push_back("up " + ButtonName(b) + " " + At(x, y));
    TCustomControl::MouseUp(b, s, x, y);
  }
  void Click() override {
    FLog.push_back("click");
    TCustomControl::Click();
  }
  void KeyDown(WORD& key, TShiftState s) override {
    FLog.push_back("keydown " + std::to_string(key));
    TCustomControl::KeyDown(key, s);
  }
  void KeyUp(WORD& key, TShiftState s) override {
    FLog.push_back("keyup " + std::to_string(key));
    TCustomControl::KeyUp(key, s);
  }
  void DoEnter() override {
    FLog.push_back("enter");
    TCustomControl::DoEnter();
  }
  void DoExit() override {
    FLog.push_back("exit");
    TCustomControl::DoExit();
  }
  void Paint() override {
    // With no colour set nothing is drawn, so tests about input are not affected by painting.
    if (Fill == clNone) return;
    Canvas()->Brush()->SetColor(Fill);
    Canvas()->FillRect(ClientRect());
  }

 private:
  Log& FLog;
};

// A windowless control that logs its input under its name and paints a
// rectangle far larger than itself (the parent must clip it).
class RecordingGraphic : public TGraphicControl {
 public:
  RecordingGraphic(TComponent* owner, Log& log, std::string name) : TGraphicControl(owner), FLog(log), FName(name) {}
  TColor Fill = clNone;

 protected:
  void MouseDown(TMouseButton b, TShiftState s, int x, int y) override {
    FLog.push_back(FName + " down " + ButtonName(b) + " " + At(x, y));
    TGraphicControl::MouseDown(b, s, x, y);
  }
  void MouseMove(TShiftState s, int x, int y) override {
    FLog.push_back(FName + " move " + At(x, y));
    TGraphicControl::MouseMove(s, x, y);
  }
  void MouseUp(TMouseButton b, TShiftState s, int x, int y) override {
    FLog.push_back(FName + " up " + ButtonName(b) + " " + At(x, y));
    TGraphicControl::MouseUp(b, s, x, y);
  }
  void Click() override {
    FLog.push_back(FName + " click");
    TGraphicControl::Click();
  }
  void Paint() override {
    if (Fill == clNone) return;
    Canvas()->Brush()->SetColor(Fill);
    // The coordinates are the control's own, so this reaches past all four of its edges unless the
    // parent clips it.
    Canvas()->FillRect(Rect(-1000, -1000, 1000, 1000));
  }

 private:
  Log& FLog;
  std::string FName;
};

// A form that logs what reaches its own WndProc.
class LoggingForm : public TForm {
 public:
  LoggingForm(Log& log) : TForm(nullptr, 0), FLog(log) {}
  // Off by default so that presses on the form itself stay out of logs that tests compare line by
  // line.
  bool LogMouse = false;

 protected:
  void MouseDown(TMouseButton b, TShiftState s, int x, int y) override {
    if (LogMouse) FLog.push_back("form down " + At(x, y));
    TForm::MouseDown(b, s, x, y);
  }

 private:
  Log& FLog;
};

// The controls made with the form as owner are freed with it and write to log until then; log is
// declared first so that it outlives the form.
class ControlsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    form = std::make_unique<LoggingForm>(log);
    form->SetBorderStyle(bsNone);
    form->SetBounds(100, 100, 300, 200);
    // Hidden unless a test needs the screen: under Wine without a window
    // manager, hiding or destroying a shown top-level window waits 2 s.
  }
  void TearDown() override { form.reset(); }

  // SendMessageW returns after the message has been handled, so the log is complete on return. The
  // point is in client coordinates and may be negative.
  static LRESULT Send(TWinControl* c, UINT msg, WPARAM wp, int x, int y) {
    return SendMessageW(c->Handle(), msg, wp, MakeMouseLParam(x, y));
  }

  Log log;
  std::unique_ptr<LoggingForm> form;
};

// The client area of a control, painted through WM_PRINTCLIENT (the same
// off-screen path as WM_PAINT) into a 32-bit bitmap first filled with Prefill.
std::unique_ptr<TBitmap> PrintClient(TWinControl& c, TColor prefill) {
  auto bmp = std::make_unique<TBitmap>();
  // PixelOf steps four bytes per pixel and relies on this format.
  bmp->SetPixelFormat(pf32bit);
  bmp->SetSize(c.ClientWidth(), c.ClientHeight());
  // Pixels that nothing paints keep this colour, so a test can tell them from painted ones.
  bmp->Canvas()->Brush()->SetColor(prefill);
  bmp->Canvas()->FillRect(Rect(0, 0, bmp->Width(), bmp->Height()));
  SendMessageW(c.Handle(), WM_PRINTCLIENT, reinterpret_cast<WPARAM>(bmp->Canvas()->Handle()), PRF_CLIENT);
  return bmp;
}

// The bitmap stores blue, green, red; TColor has red in its lowest byte. Bytes 0, 0, 255 therefore
// give 255, which is clRed. Works only on a 32-bit bitmap.
TColor PixelOf(TBitmap& bmp, int x, int y) {
  const auto* p = static_cast<const std::uint8_t*>(bmp.ScanLine(y)) + x * 4;
  return static_cast<TColor>(p[2] | (p[1] << 8) | (p[0] << 16));
}

TEST_F(ControlsTest, ReplacedWindowProcSeesMessagesBeforeTheControlAndCanKeepThem) {
  auto* c = new RecordingControl(form.get(), log);
  c->SetParent(form.get());
  c->SetBounds(10, 10, 50, 50);
  TWndMethod old = c->WindowProc();
  c->SetWindowProc([&, old](TMessage& m) {
    if (m.Msg == WM_LBUTTONDOWN || m.Msg == WM_RBUTTONDOWN) log.push_back("proc " + std::to_string(m.Msg));
    if (m.Msg == WM_RBUTTONDOWN) {
      m.Result = 7;  // kept: the control never sees it
      return;
    }
    // Handing the message to the old procedure is what lets the control act on it. The copy in the
    // lambda keeps that procedure callable after the test's local is gone.
    old(m);
  });

  Send(c, WM_LBUTTONDOWN, MK_LBUTTON, 5, 6);
  Send(c, WM_LBUTTONUP, 0, 5, 6);
  EXPECT_EQ(Send(c, WM_RBUTTONDOWN, MK_RBUTTON, 5, 6), 7);

  // 513 is WM_LBUTTONDOWN and 516 WM_RBUTTONDOWN. There is no "down R" line because the right
  // press was kept.
  EXPECT_EQ(log, (Log{"proc 513", "down L 5,6", "up L 5,6", "click", "proc 516"}));
}

TEST_F(ControlsTest, WindowedControlCapturesTheMouseAndClicksOnlyWhenReleasedInside) {
  struct Case {
    const char* name;
    int upX, upY;
    bool click;
  };
  // The control is 50 by 50, so x 80 lies past its right edge and y -8 above its top.
  const Case cases[] = {
      {"released inside", 20, 20, true},
      {"released outside to the right", 80, 20, false},
      {"released above the window", 20, -8, false},
  };
  // One control serves all the cases, so each release must also leave it ready for the next press.
  auto* c = new RecordingControl(form.get(), log);
  c->SetParent(form.get());
  c->SetBounds(10, 10, 50, 50);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    log.clear();
    Send(c, WM_LBUTTONDOWN, MK_LBUTTON, 10, 10);
    EXPECT_EQ(GetCapture(), c->Handle()) << "a drag off the control must still report to it";
    // Moves outside arrive (with signed coordinates) while the button is held.
    Send(c, WM_MOUSEMOVE, MK_LBUTTON, -5, 300);
    // The release gives up the capture and reaches MouseUp in every case; only the click depends
    // on the point.
    Send(c, WM_LBUTTONUP, 0, k.upX, k.upY);
    EXPECT_EQ(GetCapture(), nullptr);
    Log expected{"down L 10,10", "move -5,300", "up L " + At(k.upX, k.upY)};
    if (k.click) expected.push_back("click");
    EXPECT_EQ(log, expected);
  }
}

TEST_F(ControlsTest, OtherButtonsAndStrayReleasesDoNotClick) {
  auto* c = new RecordingControl(form.get(), log);
  c->SetParent(form.get());
  c->SetBounds(10, 10, 50, 50);
  Send(c, WM_RBUTTONDOWN, MK_RBUTTON, 3, 4);
  EXPECT_EQ(GetCapture(), nullptr) << "only the left button captures";
  Send(c, WM_RBUTTONUP, 0, 3, 4);
  Send(c, WM_LBUTTONUP, 0, 3, 4);  // a release without a press on the control
  // The stray release still arrives as "up L". What is missing without a press is the click.
  EXPECT_EQ(log, (Log{"down R 3,4", "up R 3,4", "up L 3,4"}));
}

TEST_F(ControlsTest, LosingTheCaptureCancelsTheClick) {
  auto* c = new RecordingControl(form.get(), log);
  c->SetParent(form.get());
  c->SetBounds(10, 10, 50, 50);
  Send(c, WM_LBUTTONDOWN, MK_LBUTTON, 10, 10);
  // Another window takes the mouse, as a message box would.
  SetCapture(form->Handle());
  // The capture is free again, yet the press stays cancelled. The release that follows is inside
  // the control, so only the lost capture can account for the missing click.
  ReleaseCapture();
  Send(c, WM_LBUTTONUP, 0, 10, 10);
  EXPECT_EQ(log, (Log{"down L 10,10", "up L 10,10"}));
}

TEST_F(ControlsTest, WindowlessChildrenGetMouseInputByHitTestLastJoinedOnTop) {
  // The areas overlap on purpose: A covers 0 to 49 each way, B 25 to 74, the disabled one 20 to
  // 39, and the hidden one the whole form.
  auto* a = new RecordingGraphic(form.get(), log, "A");
  a->SetParent(form.get());
  a->SetBounds(0, 0, 50, 50);
  auto* b = new RecordingGraphic(form.get(), log, "B");
  b->SetParent(form.get());
  b->SetBounds(25, 25, 50, 50);
  auto* off = new RecordingGraphic(form.get(), log, "disabled");
  off->SetParent(form.get());
  off->SetBounds(20, 20, 20, 20);
  off->SetEnabled(false);
  auto* hidden = new RecordingGraphic(form.get(), log, "hidden");
  hidden->SetParent(form.get());
  hidden->SetBounds(0, 0, 300, 200);
  hidden->Hide();
  form->LogMouse = true;

  struct Case {
    int x, y;
    std::string got;
  };
  // Each child gets the point relative to its own corner: 30,30 less B's 25,25 is 5,5. At 200,150
  // only the hidden control lies there, so the form gets the press itself.
  const Case cases[] = {
      {10, 10, "A down R 10,10"},
      {30, 30, "B down R 5,5"},  // under the disabled one, over A: B joined last
      {60, 60, "B down R 35,35"},
      {200, 150, "form down 200,150"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.got);
    log.clear();
    // A right press takes no capture, so each case is hit-tested afresh even though no release is
    // sent.
    Send(form.get(), WM_RBUTTONDOWN, MK_RBUTTON, k.x, k.y);
    EXPECT_EQ(log, Log{k.got});
  }
}

TEST_F(ControlsTest, WindowlessChildHoldsTheMouseThroughItsParentAndClicks) {
  auto* a = new RecordingGraphic(form.get(), log, "A");
  a->SetParent(form.get());
  a->SetBounds(20, 20, 40, 40);
  int clicks = 0;
  a->SetOnClick([&](TObject* sender) {
    EXPECT_EQ(sender, a);
    ++clicks;
  });

  Send(form.get(), WM_LBUTTONDOWN, MK_LBUTTON, 30, 30);
  // A windowless control has no window of its own to capture with, so its parent's window holds
  // the mouse for it.
  EXPECT_EQ(GetCapture(), form->Handle());
  // Still given relative to A at 20,20: 250,150 becomes 230,130.
  Send(form.get(), WM_MOUSEMOVE, MK_LBUTTON, 250, 150);  // far off A, still A's
  Send(form.get(), WM_LBUTTONUP, 0, 250, 150);
  EXPECT_EQ(GetCapture(), nullptr);
  EXPECT_EQ(clicks, 0);
  Send(form.get(), WM_LBUTTONDOWN, MK_LBUTTON, 30, 30);
  // 31,32 is not the point of the press but is still within A, and that is enough for a click.
  Send(form.get(), WM_LBUTTONUP, 0, 31, 32);
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(log, (Log{"A down L 10,10", "A move 230,130", "A up L 230,130", "A down L 10,10", "A up L 11,12",
                      "A click"}));
}

TEST_F(ControlsTest, KeysAndFocusReachTheDynamicMethods) {
  auto* c = new RecordingControl(form.get(), log);
  c->SetParent(form.get());
  auto* other = new RecordingControl(form.get(), log);
  other->SetParent(form.get());
  WORD seenByEvent = 0;
  // The handler runs from the base KeyDown, so this checks that the event and the override see the
  // same key.
  c->SetOnKeyDown([&](TObject*, WORD& key, TShiftState) { seenByEvent = key; });

  c->SetFocus();
  EXPECT_TRUE(c->Focused());
  SendMessageW(c->Handle(), WM_KEYDOWN, VK_SPACE, 0);
  // A different key from the one pressed, so the two log lines cannot be mistaken for each other.
  SendMessageW(c->Handle(), WM_KEYUP, VK_RETURN, 0);
  // Both controls share one log, which shows the order: the old one's "exit" comes before the new
  // one's "enter".
  other->SetFocus();
  EXPECT_FALSE(c->Focused());

  EXPECT_EQ(seenByEvent, VK_SPACE);
  EXPECT_EQ(log, (Log{"enter", "keydown 32", "keyup 13", "exit", "enter"}));
}

TEST_F(ControlsTest, WindowlessChildrenPaintInJoiningOrderOverTheParentClippedToTheirBounds) {
  auto* parent = new RecordingControl(form.get(), log);
  parent->SetParent(form.get());
  parent->SetBounds(0, 0, 100, 100);
  parent->Fill = clRed;
  auto* first = new RecordingGraphic(form.get(), log, "first");
  first->SetParent(parent);
  first->SetBounds(10, 10, 40, 40);
  first->Fill = clLime;
  auto* second = new RecordingGraphic(form.get(), log, "second");
  second->SetParent(parent);
  second->SetBounds(30, 30, 40, 40);
  second->Fill = clBlue;
  auto* hidden = new RecordingGraphic(form.get(), log, "hidden");
  hidden->SetParent(parent);
  hidden->SetBounds(0, 0, 100, 100);
  hidden->Fill = clWhite;
  // It joined last and covers the whole parent, so if it were painted every sample below would be
  // white.
  hidden->Hide();

  // Black is used by none of the controls, so a black sample would mean that nothing painted
  // there.
  auto bmp = PrintClient(*parent, clBlack);
  EXPECT_EQ(PixelOf(*bmp, 5, 5), clRed);
  EXPECT_EQ(PixelOf(*bmp, 15, 15), clLime);
  // The first child covers 10 to 49 and the second 30 to 69, so this point lies in both.
  EXPECT_EQ(PixelOf(*bmp, 35, 35), clBlue) << "the child that joined later paints over";
  // The last pixel inside the second child; 70,70 is the first one outside it.
  EXPECT_EQ(PixelOf(*bmp, 69, 69), clBlue);
  EXPECT_EQ(PixelOf(*bmp, 70, 70), clRed) << "a child is clipped to its bounds";
  // Right of the first child and above the second, so only the parent's own fill shows.
  EXPECT_EQ(PixelOf(*bmp, 55, 15), clRed);
  EXPECT_EQ(PixelOf(*bmp, 95, 95), clRed);
}

TEST_F(ControlsTest, TheScreenShowsThePaintAndAWindowlessInvalidateRepaintsItsBounds) {
  auto* parent = new RecordingControl(form.get(), log);
  parent->SetParent(form.get());
  parent->SetBounds(0, 0, 60, 60);
  parent->Fill = clRed;
  auto* child = new RecordingGraphic(form.get(), log, "child");
  child->SetParent(parent);
  child->SetBounds(20, 20, 20, 20);
  child->Fill = clBlue;
  // This test reads the window's real pixels, so unlike most here it has to show the form.
  form->Show();
  InvalidateRect(parent->Handle(), nullptr, TRUE);
  // Paints at once, since the test runs no message loop that would deliver WM_PAINT.
  UpdateWindow(parent->Handle());

  TBitmap shot;
  shot.SetPixelFormat(pf32bit);
  shot.SetSize(60, 60);
  UniqueWindowDC screen(parent->Handle());
  BitBlt(shot.Canvas()->Handle(), 0, 0, 60, 60, screen.get(), 0, 0, SRCCOPY);
  EXPECT_EQ(PixelOf(shot, 5, 5), clRed);
  EXPECT_EQ(PixelOf(shot, 30, 30), clBlue);

  child->Fill = clLime;
  // Only marks the area as out of date. The old picture stays until UpdateWindow, which lets the
  // pending rectangle be read in between.
  child->Invalidate();
  RECT r;
  ASSERT_TRUE(GetUpdateRect(parent->Handle(), &r, FALSE));
  EXPECT_EQ(TRect(r), Rect(20, 20, 40, 40)) << "only the child's bounds on its parent";
  UpdateWindow(parent->Handle());
  BitBlt(shot.Canvas()->Handle(), 0, 0, 60, 60, screen.get(), 0, 0, SRCCOPY);
  EXPECT_EQ(PixelOf(shot, 30, 30), clLime);
  EXPECT_EQ(PixelOf(shot, 5, 5), clRed);
}

// A windowed control without Paint of its own: what it shows comes from
// WM_ERASEBKGND alone.
class PlainWindow : public TWinControl {
 public:
  using TWinControl::TWinControl;
};

TEST_F(ControlsTest, EraseGoesThroughWindowProcAndCanBeSwallowed) {
  auto* w = new PlainWindow(form.get());
  w->SetParent(form.get());
  w->SetBounds(0, 0, 40, 40);
  w->SetColor(clLime);
  EXPECT_EQ(PixelOf(*PrintClient(*w, clBlack), 10, 10), clLime) << "by default the colour fills the area";

  int erases = 0;
  TWndMethod old = w->WindowProc();
  w->SetWindowProc([&, old](TMessage& m) {
    if (m.Msg == WM_ERASEBKGND) {
      ++erases;
      // A nonzero result tells the sender that the background has been dealt with.
      m.Result = 1;
      return;
    }
    old(m);
  });
  // The control has no Paint that could cover the area, so the fill colour of the bitmap comes
  // through.
  EXPECT_EQ(PixelOf(*PrintClient(*w, clFuchsia), 10, 10), clFuchsia) << "swallowed: the old picture stays";
  EXPECT_EQ(erases, 1);
}

TEST_F(ControlsTest, CanvasOutsideAPaintDrawsOnTheWindowAndLetsItsDCGoAfterTheMessage) {
  auto* c = new RecordingControl(form.get(), log);
  c->SetParent(form.get());
  c->SetBounds(0, 0, 40, 40);
  form->Show();
  UpdateWindow(form->Handle());
  // Compared as a difference, because other window DCs may already be in use.
  const long before = HandleCounts::Live(HandleKind::WindowDC);

  c->Canvas()->Brush()->SetColor(clBlue);
  c->Canvas()->FillRect(Rect(0, 0, 40, 40));
  // The canvas took one DC on first use and holds on to it between drawing calls.
  EXPECT_EQ(HandleCounts::Live(HandleKind::WindowDC), before + 1);
  UniqueWindowDC screen(c->Handle());
  EXPECT_EQ(static_cast<TColor>(GetPixel(screen.get(), 20, 20)), clBlue);
  // Given back here so that the test's own DC cannot add to the count checked below.
  screen.reset();

  // The end of the next message handled through the layer gives the DC back.
  SendMessageW(c->Handle(), WM_NULL, 0, 0);
  EXPECT_EQ(HandleCounts::Live(HandleKind::WindowDC), before);
}

// A control whose auto-size answer is fixed, to see what SetBounds does with it.
class FixedSizeControl : public TCustomControl {
 public:
  using TCustomControl::TCustomControl;
  bool Answer = true;
  int asked = 0;

 protected:
  // Writes 33 by 44 even when it answers false, so a caller that used the size without looking at
  // the answer would be caught.
  bool CanAutoSize(int& w, int& h) override {
    ++asked;
    w = 33;
    h = 44;
    return Answer;
  }
};

TEST_F(ControlsTest, AutoSizeLetsCanAutoSizeDecideTheSize) {
  struct Case {
    bool autoSize, answer;
    int w, h;
  };
  // The size changes only when auto-size is on and the answer is true; otherwise the requested 100
  // by 90 stands.
  const Case cases[] = {{false, true, 100, 90}, {true, true, 33, 44}, {true, false, 100, 90}};
  for (const Case& k : cases) {
    // A new control for each case, so that asked starts from 0.
    auto* c = new FixedSizeControl(form.get());
    c->SetParent(form.get());
    c->Answer = k.answer;
    // Set before the bounds, so that SetBounds already has to ask.
    c->SetAutoSize(k.autoSize);
    c->SetBounds(5, 6, 100, 90);
    EXPECT_EQ(c->BoundsRect(), Bounds(5, 6, k.w, k.h)) << k.autoSize << k.answer;
    RECT r;
    // Checks the window itself as well as the bounds the control remembers.
    GetWindowRect(c->Handle(), &r);
    EXPECT_EQ(r.right - r.left, k.w);
    EXPECT_EQ(c->asked > 0, k.autoSize);
  }
}

TEST_F(ControlsTest, ChildrenLeaveTheirParentWhenEitherGoesFirst) {
  // No owner: these are freed by their unique_ptr alone and can outlive the parent made in the
  // block below.
  auto child = std::make_unique<RecordingGraphic>(nullptr, log, "c");
  auto windowed = std::make_unique<RecordingControl>(nullptr, log);
  // The form needs its window first, so that the parent and then its windowed child get theirs on
  // joining.
  form->HandleNeeded();
  {
    auto parent = std::make_unique<PlainWindow>(nullptr);
    parent->SetParent(form.get());
    child->SetParent(parent.get());
    windowed->SetParent(parent.get());
    EXPECT_EQ(parent->ControlCount(), 2);
    EXPECT_TRUE(windowed->HandleAllocated()) << "a child gets its window with its parent's";
  }
  EXPECT_EQ(child->Parent(), nullptr);
  EXPECT_EQ(windowed->Parent(), nullptr);
  // Destroying a window destroys its child windows too, so the control must not go on holding the
  // old handle.
  EXPECT_FALSE(windowed->HandleAllocated());

  windowed->SetParent(form.get());
  EXPECT_TRUE(windowed->HandleAllocated());
  // Now the other order: the child is destroyed first and has to take itself off its parent's
  // list.
  const int count = form->ControlCount();
  windowed.reset();
  EXPECT_EQ(form->ControlCount(), count - 1);
}

TEST_F(ControlsTest, AFontChangeReachesChildrenThatFollowTheirParent) {
  auto* follower = new RecordingGraphic(form.get(), log, "f");
  follower->SetParent(form.get());
  auto* own = new RecordingGraphic(form.get(), log, "o");
  own->SetParent(form.get());
  // Only the name is changed, yet that is enough to stop the control from following its parent's
  // font.
  own->Font()->SetName(L"Verdana");
  EXPECT_FALSE(own->ParentFont()) << "changing a control's font makes it its own";

  // Changed after both children have joined, so the new height has to be passed on to them.
  form->Font()->SetHeight(-20);
  EXPECT_EQ(follower->Font()->Height(), -20);
  EXPECT_TRUE(follower->ParentFont());
  // Keeps the height it had before the form's font changed.
  EXPECT_EQ(own->Font()->Height(), -11);
}

}  // namespace
