// Nothing leaks: a form with its controls, created, shown, painted and freed
// a thousand times, leaves every handle count and the window count where
// they were. Wine's GetGuiResources always answers 0, so GDI objects are
// counted by the layer's handle owners and windows with EnumThreadWindows.
#include "platform/ComCtrls.h"
#include "platform/Controls.h"
#include "platform/Forms.h"
#include "platform/Handles.h"
#include "platform/StdCtrls.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>

namespace {

struct ResourceSnapshot {
  HandleCounts::Counts handles;
  int windows = 0;
};

// The system gives a thread its input-method windows while the thread has
// a top-level window, and takes them away with the last one: they come and
// go with ours and are not ours to count.
bool IsSystemImeWindow(HWND wnd) {
  wchar_t name[32] = {};
  GetClassNameW(wnd, name, 32);
  return _wcsicmp(name, L"IME") == 0 || _wcsicmp(name, L"MSCTFIME UI") == 0;
}

BOOL CALLBACK CountChild(HWND wnd, LPARAM counter) {
  if (!IsSystemImeWindow(wnd)) ++*reinterpret_cast<int*>(counter);
  return TRUE;
}

BOOL CALLBACK CountTopLevel(HWND wnd, LPARAM counter) {
  if (IsSystemImeWindow(wnd)) return TRUE;
  ++*reinterpret_cast<int*>(counter);
  EnumChildWindows(wnd, CountChild, counter);
  return TRUE;
}

// The handles held by the layer's owners and the windows of this thread
// (top-level ones with all their descendants).
ResourceSnapshot TakeSnapshot() {
  ResourceSnapshot s;
  s.handles = HandleCounts::Snapshot();
  EnumThreadWindows(GetCurrentThreadId(), CountTopLevel, reinterpret_cast<LPARAM>(&s.windows));
  return s;
}

// What grew or shrank between two snapshots: "Bitmap +1, windows +1"; "" when nothing.
std::wstring Leaks(const ResourceSnapshot& before, const ResourceSnapshot& after) {
  std::wstring text = HandleCounts::Difference(before.handles, after.handles);
  if (after.windows != before.windows) {
    if (!text.empty()) text += L", ";
    const int d = after.windows - before.windows;
    text += L"windows " + std::wstring(d > 0 ? L"+" : L"") + std::to_wstring(d);
  }
  return text;
}

void PumpMessages() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

TEST(LeakCheck, TheCountingHelperSeesAHandleAndAWindowLeftBehind) {
  const ResourceSnapshot before = TakeSnapshot();
  // Leaked on purpose: an owner that is never destroyed, and a window.
  auto* bitmap = new UniqueBitmap(CreateBitmap(4, 4, 1, 32, nullptr));
  HWND wnd = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  ASSERT_TRUE(*bitmap);
  ASSERT_NE(wnd, nullptr);

  EXPECT_EQ(Leaks(before, TakeSnapshot()), L"Bitmap +1, windows +1");

  delete bitmap;
  DestroyWindow(wnd);
  EXPECT_EQ(Leaks(before, TakeSnapshot()), L"");
}

// A windowed control that draws on its canvas, also outside a paint.
class Swatch : public TCustomControl {
 public:
  using TCustomControl::TCustomControl;

 protected:
  void Paint() override {
    Canvas()->Brush()->SetColor(clLime);
    Canvas()->FillRect(ClientRect());
    Canvas()->Font()->SetHeight(-12);
    Canvas()->TextOut(2, 2, L"swatch");
  }
};

// A windowless control that draws on its parent's surface.
class Dot : public TGraphicControl {
 public:
  using TGraphicControl::TGraphicControl;

 protected:
  void Paint() override {
    Canvas()->Brush()->SetColor(clBlue);
    Canvas()->FillRect(ClientRect());
  }
};

// Answers the colour painted where the windowless Dot lies.
TColor BuildPaintAndFreeForm(int round) {
  auto form = std::make_unique<TForm>(nullptr, 0);
  form->SetBorderStyle(bsNone);
  form->SetBounds(10, 10, 320, 200);
  form->Font()->SetName(L"Tahoma");

  auto* title = new TLabel(form.get());
  title->SetParent(form.get());
  title->Font()->SetHeight(14);
  title->SetTransparent(true);
  title->SetCaption(L"Round " + std::to_wstring(round));
  auto* note = new TLabel(form.get());
  note->SetParent(form.get());
  note->SetBounds(10, 40, 150, 60);
  note->SetWordWrap(true);
  note->SetCaption(L"A note long enough to be wrapped over more than one line.");
  auto* edit = new TEdit(form.get());
  edit->SetParent(form.get());
  edit->SetBounds(10, 110, 200, 21);
  edit->SetText(L"C:\\bios.cap");
  auto* bar = new TProgressBar(form.get());
  bar->SetParent(form.get());
  bar->SetBounds(10, 140, 200, 16);
  bar->SetPosition(round % 100);
  auto* swatch = new Swatch(form.get());
  swatch->SetParent(form.get());
  swatch->SetBounds(220, 10, 80, 40);
  auto* dot = new Dot(form.get());
  dot->SetParent(form.get());
  dot->SetBounds(220, 60, 20, 20);
  auto* reader = new TRichEdit(form.get());
  reader->SetParent(form.get());

  // Painted through WM_PRINTCLIENT, the same off-screen path as WM_PAINT: the
  // form stays hidden, because under Wine without a window manager every
  // shown top-level window takes 2 s to go.
  TBitmap surface;
  surface.SetPixelFormat(pf32bit);
  surface.SetSize(form->ClientWidth(), form->ClientHeight());
  for (TWinControl* c : {static_cast<TWinControl*>(form.get()), static_cast<TWinControl*>(edit),
                         static_cast<TWinControl*>(bar), static_cast<TWinControl*>(swatch)}) {
    SendMessageW(c->Handle(), WM_PRINTCLIENT, reinterpret_cast<WPARAM>(surface.Canvas()->Handle()), PRF_CLIENT);
  }
  // Drawn outside a paint: the window DC must be given back too.
  swatch->Canvas()->FillRect(Rect(0, 0, 5, 5));
  SendMessageW(form->Handle(), WM_LBUTTONDOWN, MK_LBUTTON, MakeMouseLParam(225, 65));
  SendMessageW(form->Handle(), WM_LBUTTONUP, 0, MakeMouseLParam(225, 65));
  PumpMessages();
  return surface.Canvas()->Pixels(225, 65);
}

TEST(LeakCheck, AThousandFormsBuiltPaintedAndFreedLeaveNothingBehind) {
  // The first round makes what lives for the whole process (window classes,
  // common controls, the screen's font cache) before the counting starts.
  ASSERT_EQ(BuildPaintAndFreeForm(0), clBlue) << "the form and its children were painted";
  PumpMessages();
  const ResourceSnapshot before = TakeSnapshot();
  for (int round = 1; round <= 1000; ++round) {
    BuildPaintAndFreeForm(round);
    if (round % 100 == 0) {
      PumpMessages();
      ASSERT_EQ(Leaks(before, TakeSnapshot()), L"") << "after round " << round;
    }
  }
  PumpMessages();
  EXPECT_EQ(Leaks(before, TakeSnapshot()), L"");
}

}  // namespace
