// A thousand hovers, presses and repaints of a skinned button (with a caption
// and a background to blend over), and skinned controls made and freed, leave
// no GDI object, DC or window behind. Wine's GetGuiResources always answers
// 0, so the layer's own handle counts and a count of this thread's windows
// are compared instead.
#include "gui/controls/GsButton.h"
#include "gui/controls/GsImage.h"

#include "ControlTools.h"

#include <gtest/gtest.h>

using namespace controltest;

namespace {

BOOL CALLBACK CountChild(HWND, LPARAM counter) {
  ++*reinterpret_cast<int*>(counter);
  return TRUE;
}

BOOL CALLBACK CountTopLevel(HWND wnd, LPARAM counter) {
  ++*reinterpret_cast<int*>(counter);
  EnumChildWindows(wnd, CountChild, counter);
  return TRUE;
}

int ThreadWindows() {
  int n = 0;
  EnumThreadWindows(GetCurrentThreadId(), CountTopLevel, reinterpret_cast<LPARAM>(&n));
  return n;
}

gs::GsButton* MakeSkinButton(TWinControl* parent, TBitmap* background) {
  auto* b = new gs::GsButton(nullptr);
  b->SetParent(parent);
  b->SetBounds(20, 30, 0, 0);
  b->Appearance()->SetRaised(SolidBitmap(120, 32, clRed, 200).get());
  b->Appearance()->SetSunken(SolidBitmap(120, 32, clLime, 128).get());
  b->Appearance()->SetHovered(SolidBitmap(120, 32, clBlue, 90).get());
  b->Font()->SetName(L"Verdana");
  b->Font()->SetHeight(15);
  b->TextEffect()->Sunken()->SetOffsetX(1);
  b->TextEffect()->Sunken()->SetOffsetY(1);
  b->TextEffect()->Hovered()->SetRadius(2);
  b->SetInputBkgnd(background);
  b->SetCaption(L"Browse");
  return b;
}

TEST(LeakCheck, AThousandHoversPressesAndRepaintsLeaveNothingBehind) {
  TForm* form = SharedForm();
  auto background = SolidBitmap(300, 200, clGray, 255, pf24bit);
  gs::GsButton* b = MakeSkinButton(form, background.get());
  auto cycle = [&] {
    SendMouse(b, WM_MOUSEMOVE, 0, 5, 5);
    SendMouse(b, WM_LBUTTONDOWN, MK_LBUTTON, 5, 5);
    SendMouse(b, WM_LBUTTONUP, 0, 5, 5);
    SendMessageW(b->Handle(), WM_MOUSELEAVE, 0, 0);
    b->Repaint();
  };
  // The first round makes what is kept for good (font handles, the glow
  // filter of the hovered caption).
  cycle();
  Settle(form);
  const auto handles = HandleCounts::Snapshot();
  const int windows = ThreadWindows();

  for (int i = 0; i < 1000; ++i) {
    cycle();
    if (i % 100 == 0) {
      // Controls made and freed along the way go without a trace too.
      gs::GsButton* extra = MakeSkinButton(form, background.get());
      auto* image = new gs::GsImage(nullptr);
      image->SetParent(form);
      image->SetAlphaChannel(true);
      image->SetAutoSize(true);
      image->Picture()->Bitmap()->Assign(SolidBitmap(40, 20, clRed, 100).get());
      extra->Repaint();
      form->Repaint();
      delete image;
      delete extra;
    }
  }
  Settle(form);
  EXPECT_EQ(HandleCounts::Difference(handles, HandleCounts::Snapshot()), L"");
  EXPECT_EQ(ThreadWindows(), windows);
  delete b;
}

}  // namespace
