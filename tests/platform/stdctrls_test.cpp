// Standard and common controls and the open dialog: label sizing and
// drawing (geometry measured with the label's own font, never assumed), the
// real EDIT and progress windows, the text-file reader, the dialog seam.
#include "platform/ComCtrls.h"
#include "platform/Dialogs.h"
#include "platform/Forms.h"
#include "platform/Seams.h"
#include "platform/StdCtrls.h"

#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

// The size DrawTextW gives Text in Font with the label's measuring flags.
SIZE Measure(TFont* font, const String& text, UINT flags, int width) {
  UniqueDC dc(CreateCompatibleDC(nullptr));
  // Declared after the DC and so destroyed first: the earlier font is selected again before the DC
  // is deleted.
  ScopedSelectObject select(dc.get(), font->Handle());
  // The rectangle starts at 0,0, so its right and bottom are the size. Without DT_WORDBREAK the
  // width passed in does not limit the text, and callers give 0; with it, lines break at that
  // width and the bottom grows.
  RECT r{0, 0, width, 0};
  DrawTextW(dc.get(), text.c_str(), static_cast<int>(text.size()), &r, flags | DT_CALCRECT | DT_EXPANDTABS);
  return SIZE{r.right, r.bottom};
}

// Gives the labels a parent of one known colour, so that in a transparent label every pixel that
// is not red must come from the label.
class Backdrop : public TCustomControl {
 public:
  using TCustomControl::TCustomControl;

 protected:
  void Paint() override {
    Canvas()->Brush()->SetColor(clRed);
    Canvas()->FillRect(ClientRect());
  }
};

class StdCtrlsTest : public ::testing::Test {
 protected:
  // Each test gets a new form that is never shown. Controls created with the form as owner are
  // freed with it, so the tests do not delete them.
  void SetUp() override {
    form = std::make_unique<TForm>(nullptr, 0);
    form->SetBorderStyle(bsNone);
    form->SetBounds(50, 50, 500, 300);
  }
  TLabel* NewLabel() {
    auto* label = new TLabel(form.get());
    label->Font()->SetName(L"Verdana");
    label->Font()->SetHeight(15);
    label->SetParent(form.get());
    return label;
  }
  std::unique_ptr<TForm> form;
};

TEST_F(StdCtrlsTest, LabelKeepsTheBoxItIsGivenUntilItsTextComes) {
  TLabel* label = NewLabel();
  label->SetBounds(34, 53, 100, 15);
  EXPECT_EQ(label->BoundsRect(), Bounds(34, 53, 100, 15));

  for (const wchar_t* text : {L"Select BIOS file.", L"V4.00.01\r\nsecond line", L""}) {
    // Going through another text first makes each wanted text a real change of caption, measured
    // anew from the same starting point.
    label->SetCaption(L"placeholder");
    label->SetCaption(text);
    // A label without text is expected to be sized as if it held one space, which keeps it one
    // line high.
    const SIZE want = Measure(label->Font(), *text ? text : L" ", 0, 0);
    EXPECT_EQ(label->Width(), want.cx) << "text: " << testing::PrintToString(std::wstring(text));
    EXPECT_EQ(label->Height(), want.cy);
    EXPECT_EQ(label->Left(), 34);
  }
  const SIZE oneLine = Measure(label->Font(), L"x", 0, 0);
  label->SetCaption(L"a\r\nb");
  EXPECT_EQ(label->Height(), 2 * oneLine.cy);
}

TEST_F(StdCtrlsTest, LabelFollowsItsFontAndKeepsItsRightEdgeWhenRightJustified) {
  TLabel* label = NewLabel();
  label->SetCaption(L"0 %");
  const int smallWidth = label->Width();
  const int smallHeight = label->Height();
  // The caption is not set again: changing the font alone has to make the label measure itself
  // anew.
  label->Font()->SetHeight(30);
  EXPECT_GT(label->Width(), smallWidth);
  EXPECT_GT(label->Height(), smallHeight);

  TLabel* right = NewLabel();
  right->SetAlignment(taRightJustify);
  right->SetBounds(100, 0, 200, 20);
  right->SetCaption(L"Corvault");
  // The box ran from 100 to 300. Fitting it to the text has to move Left and keep the right edge
  // at 300.
  EXPECT_EQ(right->Left() + right->Width(), 300);
  EXPECT_EQ(right->Width(), Measure(right->Font(), L"Corvault", DT_RIGHT, 0).cx);
}

TEST_F(StdCtrlsTest, WordWrapBreaksLinesWithinTheWidthAndGrowsTheHeight) {
  const String text =
      L"Updating BIOS might take a while. To ensure a proper update, we suggest that you close all running apps.";
  TLabel* label = NewLabel();
  label->SetBounds(0, 0, 150, 20);
  label->SetWordWrap(true);
  label->SetCaption(text);
  // A longer text and then the first one again: the width must not drift with repeated sizing, and
  // the height must shrink back to what the shorter text needs.
  label->SetCaption(text + L" Once more.");
  label->SetCaption(text);
  const SIZE line = Measure(label->Font(), L"x", 0, 0);
  EXPECT_EQ(label->Width(), 150) << "a wrapping label keeps its width";
  EXPECT_GE(label->Height(), 3 * line.cy);
  EXPECT_EQ(label->Height() % line.cy, 0);
  EXPECT_EQ(label->Height(), Measure(label->Font(), text, DT_WORDBREAK, 150).cy);

  TLabel* fixed = NewLabel();
  fixed->SetBounds(34, 53, 410, 70);
  fixed->SetAutoSize(false);
  fixed->SetWordWrap(true);
  fixed->SetCaption(text);
  EXPECT_EQ(fixed->BoundsRect(), Bounds(34, 53, 410, 70)) << "without AutoSize the box stays";
}

struct Ink {
  // Both rows are inclusive, and -1 means no ink was found. Text covering rows 12 to 20 gives top
  // 12 and bottom 20.
  int top = -1, bottom = -1, pixels = 0;
};

TColor PixelOf(TBitmap& bmp, int x, int y) {
  // Needs a 32-bit bitmap and a point inside it. Each pixel takes four bytes, blue, green, red and
  // one ignored here, while TColor keeps red in its lowest byte: the bytes 0, 0, 255 become
  // 0x0000FF, which is clRed.
  const auto* p = static_cast<const std::uint8_t*>(bmp.ScanLine(y)) + x * 4;
  return static_cast<TColor>(p[2] | (p[1] << 8) | (p[0] << 16));
}

// The rows of Area holding anything but Background: the text, whether the
// font is drawn smoothed or not.
Ink FindInk(TBitmap& bmp, const TRect& area, TColor background) {
  Ink ink;
  for (int y = area.Top; y < area.Bottom; ++y) {
    for (int x = area.Left; x < area.Right; ++x) {
      if (PixelOf(bmp, x, y) == background) continue;
      // Rows are visited from the top down, so the first hit fixes top and each later one can only
      // move bottom further down.
      if (ink.top < 0) ink.top = y;
      ink.bottom = y;
      ++ink.pixels;
    }
  }
  return ink;
}

int CountColor(TBitmap& bmp, const TRect& area, TColor color) {
  int n = 0;
  for (int y = area.Top; y < area.Bottom; ++y)
    for (int x = area.Left; x < area.Right; ++x) n += PixelOf(bmp, x, y) == color;
  return n;
}

// The bitmap has the size of the client area, so positions of child controls can be used directly
// as pixel positions. The caller owns the result.
std::unique_ptr<TBitmap> PrintClient(TWinControl& c) {
  auto bmp = std::make_unique<TBitmap>();
  bmp->SetPixelFormat(pf32bit);
  bmp->SetSize(c.ClientWidth(), c.ClientHeight());
  // SendMessageW returns only after the window has handled the message, so the drawing calls have
  // been made before the bitmap is handed back.
  SendMessageW(c.Handle(), WM_PRINTCLIENT, reinterpret_cast<WPARAM>(bmp->Canvas()->Handle()), PRF_CLIENT);
  return bmp;
}

TEST_F(StdCtrlsTest, LabelDrawsItsTextOverItsParentWhereItsLayoutPutsIt) {
  auto* back = new Backdrop(form.get());
  back->SetParent(form.get());
  back->SetBounds(0, 0, 300, 200);
  auto newLabel = [&](int left, TTextLayout layout, bool transparent) {
    auto* label = new TLabel(form.get());
    label->SetParent(back);
    label->Font()->SetHeight(15);
    label->Font()->SetColor(clBlue);
    // Set on the transparent labels too, so that a background filled by mistake would show up as
    // white pixels.
    label->SetColor(clWhite);
    label->SetTransparent(transparent);
    // Without this the box would shrink to the text and leave the layout no room to move it.
    label->SetAutoSize(false);
    label->SetLayout(layout);
    label->SetBounds(left, 10, 80, 100);
    label->SetCaption(L"WWW");
    return label;
  };
  TLabel* top = newLabel(0, tlTop, true);
  TLabel* bottom = newLabel(100, tlBottom, true);
  TLabel* opaque = newLabel(200, tlCenter, false);
  (void)top;
  (void)bottom;
  (void)opaque;
  auto bmp = PrintClient(*back);

  const Ink atTop = FindInk(*bmp, Bounds(0, 10, 80, 100), clRed);
  const Ink atBottom = FindInk(*bmp, Bounds(100, 10, 80, 100), clRed);
  // The opaque label covers the red with its own white, so here white is the background and
  // everything else counts as text.
  const Ink centred = FindInk(*bmp, Bounds(200, 10, 80, 100), clWhite);
  ASSERT_GT(atTop.pixels, 0);
  ASSERT_GT(atBottom.pixels, 0);
  ASSERT_GT(centred.pixels, 0);
  // The boxes cover rows 10 to 109 and a line is about 15 high. Text at the top therefore ends
  // near row 25, at the bottom it starts near 95, and centred it lies around 52 to 67; the limits
  // of 35, 80, 40 and 80 leave room for differences between fonts.
  EXPECT_LT(atTop.bottom, 10 + 25) << "top layout: the text sits at the top";
  EXPECT_GT(atBottom.top, 10 + 70) << "bottom layout: the text sits at the bottom";
  EXPECT_GT(centred.top, 10 + 30);
  EXPECT_LT(centred.bottom, 10 + 70);
  EXPECT_EQ(atBottom.bottom - atBottom.top, atTop.bottom - atTop.top);
  // More than 4000 of the 8000 pixels must be pure blue or pure red. The rest may be blended
  // colours at the edges of smoothed letters.
  EXPECT_GT(CountColor(*bmp, Bounds(0, 10, 80, 100), clBlue) + CountColor(*bmp, Bounds(0, 10, 80, 100), clRed),
            80 * 100 / 2)
      << "a transparent label shows its parent's red around its blue text";
  EXPECT_EQ(CountColor(*bmp, Bounds(0, 10, 80, 100), clWhite), 0) << "a transparent label fills nothing";
  EXPECT_EQ(CountColor(*bmp, Bounds(200, 10, 80, 100), clRed), 0) << "an opaque label covers its parent";
}

TEST_F(StdCtrlsTest, EditShowsItsTextAndReadsWhatTheWindowHolds) {
  auto* edit = new TEdit(form.get());
  // Set before the edit has a parent, so the control must keep the text itself and pass it on when
  // its window is created.
  edit->SetText(L"before the window");
  edit->SetParent(form.get());
  edit->SetBounds(34, 83, 305, 21);
  wchar_t buf[64];
  GetWindowTextW(edit->Handle(), buf, 64);
  EXPECT_STREQ(buf, L"before the window");
  GetClassNameW(edit->Handle(), buf, 64);
  EXPECT_EQ(_wcsicmp(buf, L"Edit"), 0);
  EXPECT_EQ(reinterpret_cast<HFONT>(SendMessageW(edit->Handle(), WM_GETFONT, 0, 0)), edit->Font()->Handle());

  // Changes the window without going through the control, as typing does. Text must therefore ask
  // the window and not answer from a stored copy.
  SetWindowTextW(edit->Handle(), L"typed");
  EXPECT_EQ(edit->Text(), L"typed");
  edit->SetText(L"C:\\path with spaces\\a.cap");
  GetWindowTextW(edit->Handle(), buf, 64);
  EXPECT_STREQ(buf, L"C:\\path with spaces\\a.cap");
}

TEST_F(StdCtrlsTest, ProgressBarKeepsItsPositionWithinItsRange) {
  auto* bar = new TProgressBar(form.get());
  bar->SetParent(form.get());
  bar->SetBounds(16, 98, 385, 17);
  bar->SetPosition(42);
  EXPECT_EQ(SendMessageW(bar->Handle(), PBM_GETPOS, 0, 0), 42);
  struct Case {
    int set, want;
  };
  // Values outside the range go to the nearer end: 101 becomes 100 and -3 becomes 0. Both the
  // property and the window are asked, so the two cannot drift apart.
  for (const Case k : {Case{101, 100}, Case{-3, 0}, Case{99, 99}}) {
    bar->SetPosition(k.set);
    EXPECT_EQ(bar->Position(), k.want);
    EXPECT_EQ(SendMessageW(bar->Handle(), PBM_GETPOS, 0, 0), k.want);
  }
  // With FALSE the message answers the upper limit of the range.
  EXPECT_EQ(SendMessageW(bar->Handle(), PBM_GETRANGE, FALSE, 0), 100);
  wchar_t cls[64];
  GetClassNameW(bar->Handle(), cls, 64);
  EXPECT_EQ(_wcsicmp(cls, PROGRESS_CLASSW), 0);
}

String TempFile(const wchar_t* name, const std::string& bytes) {
  wchar_t dir[MAX_PATH];
  GetTempPathW(MAX_PATH, dir);
  const String path = String(dir) + name;
  // The stream is local, so the file is closed on return and the caller can open it. Removing the
  // file is left to the caller.
  TFileStream file(path, fmCreate);
  file.WriteBuffer(bytes.data(), static_cast<int>(bytes.size()));
  return path;
}

TEST_F(StdCtrlsTest, RichEditReadsTextFilesAsLinesJoinedWithCrLf) {
  TRichEdit reader(nullptr);
  EXPECT_FALSE(reader.Visible());
  // UTF-16LE with its byte order mark, LF line ends.
  std::string utf16 = "\xFF\xFE";
  for (wchar_t c : String(L"FW Version: 9.1\nx")) {
    // Low byte first, as the byte order mark announces: F, 0x46, is written as 46 00.
    utf16 += static_cast<char>(c & 0xFF);
    utf16 += static_cast<char>(c >> 8);
  }
  const String path = TempFile(L"platform_richedit.txt", utf16);
  reader.Lines()->LoadFromFile(path);
  // Each LF becomes CR LF, and the last line gets one as well although the file ends without it.
  EXPECT_EQ(reader.Text(), L"FW Version: 9.1\r\nx\r\n");
  // Also sets up the next step, which needs the same path to be missing.
  DeleteFileW(path.c_str());

  try {
    reader.Lines()->LoadFromFile(path);
    FAIL() << "a missing file must raise";
  } catch (const EFOpenError& e) {
    // Only the beginning is compared; whatever follows the file name may differ from system to
    // system.
    EXPECT_EQ(e.Message().rfind(L"Cannot open file \"" + path + L"\". ", 0), 0u);
  }
}

TEST(OpenDialog, FilterPairsBecomeTheSystemsDoubleNulList) {
  struct Case {
    String filter, want;
  };
  // The lengths are given because a String made from a plain literal would stop at the first NUL.
  // For the first case they add up as 5+1+5+1+1 = 13, the closing NUL included. A filter without a
  // bar serves as both label and pattern.
  const Case cases[] = {
      {L"*.cap|*.cap", String(L"*.cap\0*.cap\0\0", 13)},
      {L"Capsules|*.cap|All|*.*", String(L"Capsules\0*.cap\0All\0*.*\0\0", 24)},
      {L"*.txt", String(L"*.txt\0*.txt\0\0", 13)},
      {L"", L""},
  };
  for (const Case& k : cases) EXPECT_EQ(TOpenDialog::SystemFilter(k.filter), k.want) << k.filter.size();
}

TEST(OpenDialog, ExecuteGoesThroughTheDialogSeam) {
  TOpenDialog dialog(nullptr);
  dialog.SetFilter(L"*.cap|*.cap");
  String chosen = L"C:\\BIOS files\\X570 board.cap";
  bool accept = true;
  int calls = 0;
  // The replacement captures by reference, so setting accept to false further down turns the same
  // seam into a cancelled dialog.
  platform::seams::ScopedSeam seam(platform::seams::OpenDialogSeam, [&](OPENFILENAMEW& ofn) {
    ++calls;
    // Reads exactly 13 characters, past the embedded NULs, so the closing pair is compared too.
    EXPECT_EQ(String(ofn.lpstrFilter, 13), String(L"*.cap\0*.cap\0\0", 13));
    EXPECT_EQ(ofn.nFilterIndex, 1u);
    EXPECT_GE(ofn.nMaxFile, static_cast<DWORD>(MAX_PATH));
    // The copy has no bound of its own; the chosen path is far shorter than MAX_PATH, the smallest
    // buffer expected above.
    if (accept) wcscpy(ofn.lpstrFile, chosen.c_str());
    return accept;
  });

  EXPECT_TRUE(dialog.Execute());
  EXPECT_EQ(dialog.FileName(), chosen);
  accept = false;
  EXPECT_FALSE(dialog.Execute());
  EXPECT_EQ(dialog.FileName(), chosen) << "cancel keeps the earlier choice";
  EXPECT_EQ(calls, 2);
}

}  // namespace
