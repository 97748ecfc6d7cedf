/*
 * Implements a label that paints its own text with GDI and an edit box backed by a real EDIT
 * window. The label's setters store the new state first and call AdjustBounds where the change can
 * alter the size of the text. Measuring and painting take their flags from TextFlags, so the box
 * is sized by the rules the text is drawn with. The edit box reads its window once one exists, and
 * Caption before that.
 */
#include "platform/StdCtrls.h"

#include "platform/Accessibility.h"
#include "platform/Handles.h"

#include <windows.h>
#include <oleacc.h>

// ===========================================================================
// TLabel

TLabel::TLabel(TComponent* AOwner) : TGraphicControl(AOwner) {
  // Comes before SetBounds because switching AutoSize on can measure the still empty text and
  // resize the label.
  SetAutoSize(true);
  // The size given stays until the text or the font comes.
  SetBounds(0, 0, 65, 17);
}

void TLabel::SetAutoSize(bool Value) {
  if (Value == AutoSize()) return;
  TGraphicControl::SetAutoSize(Value);
  AdjustBounds();
}

// Layout is not among the flags: DrawText places text vertically only with DT_SINGLELINE, so Paint
// moves the rectangle itself.
UINT TLabel::TextFlags() const {
  UINT flags = DT_EXPANDTABS;
  if (FWordWrap) flags |= DT_WORDBREAK;
  if (!FShowAccelChar) flags |= DT_NOPREFIX;
  switch (FAlignment) {
    case taRightJustify:
      flags |= DT_RIGHT;
      break;
    case taCenter:
      flags |= DT_CENTER;
      break;
    case taLeftJustify:
      flags |= DT_LEFT;
      break;
  }
  return flags;
}

void TLabel::AdjustBounds() {
  if (!AutoSize()) return;
  // The label has no window to borrow a DC from, so a memory DC matching the screen serves for
  // measuring. If none can be made, the old size stays.
  UniqueDC dc(CreateCompatibleDC(nullptr));
  if (!dc) return;
  ScopedSelectObject font(dc.get(), Font()->Handle());
  // An empty text measures as a blank: the label keeps one line's height.
  const String text = Caption().empty() ? String(L" ") : Caption();
  // With DT_WORDBREAK the width given here is where lines break and the bottom grows; without it
  // DrawText sets the right edge to the widest line.
  RECT r{0, 0, Width(), 0};
  DrawTextW(dc.get(), text.c_str(), static_cast<int>(text.size()), &r, TextFlags() | DT_CALCRECT);
  // A wrapping label keeps its width and grows downwards: shrinking it to its
  // widest line would make every later text wrap narrower and narrower.
  const int width = FWordWrap ? Width() : static_cast<int>(r.right);
  int left = Left();
  // Moves the left edge by the change in width: at Left 100, going from 65 to 40 wide gives 125,
  // and the right edge stays at 165.
  if (FAlignment == taRightJustify) left += Width() - width;
  SetBounds(left, Top(), width, r.bottom);
}

void TLabel::SetAlignment(TAlignment Value) {
  if (Value == FAlignment) return;
  FAlignment = Value;
  Invalidate();
}

void TLabel::SetLayout(TTextLayout Value) {
  if (Value == FLayout) return;
  FLayout = Value;
  Invalidate();
}

void TLabel::SetWordWrap(bool Value) {
  if (Value == FWordWrap) return;
  FWordWrap = Value;
  AdjustBounds();
  Invalidate();
}

void TLabel::SetTransparent(bool Value) {
  if (Value == FTransparent) return;
  FTransparent = Value;
  // csOpaque is kept the inverse of FTransparent, matching Paint, which fills the background only
  // when the label is not transparent.
  SetControlStyle(FTransparent ? (ControlStyle() & ~csOpaque) : (ControlStyle() | csOpaque));
  Invalidate();
}

void TLabel::SetShowAccelChar(bool Value) {
  if (Value == FShowAccelChar) return;
  FShowAccelChar = Value;
  AdjustBounds();
  Invalidate();
}

void TLabel::FontChanged() {
  AdjustBounds();
  TGraphicControl::FontChanged();
}

void TLabel::TextChanged() {
  AdjustBounds();
  TGraphicControl::TextChanged();
}

LONG TLabel::AccessibleRole() const { return ROLE_SYSTEM_STATICTEXT; }

// Drops each marking '&' and takes the next character as it is, so "Save && E&xit" becomes "Save &
// Exit". A lone '&' at the end is dropped.
String TLabel::AccessibleName() const {
  if (!FShowAccelChar) return Caption();
  // DrawText shows "&&" as "&" and hides a single "&" (it underlines the next character).
  String shown;
  const String& text = Caption();
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == L'&') {
      if (i + 1 == text.size()) break;
      ++i;
    }
    shown += text[i];
  }
  return shown;
}

void TLabel::Paint() {
  HDC dc = Canvas()->Handle();
  RECT r = ClientRect();
  if (!FTransparent) {
    UniqueBrush brush(CreateSolidBrush(ColorToRGB(Color())));
    FillRect(dc, &r, brush.get());
  }
  const String& text = Caption();
  if (text.empty()) return;

  // Direct GDI, with the DC's state put back afterwards, so the canvas's own
  // font and colours are untouched.
  const int saved = SaveDC(dc);
  SelectObject(dc, Font()->Handle());
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, ColorToRGB(Enabled() ? Font()->Color() : clGrayText));
  const UINT flags = TextFlags();
  if (FLayout != tlTop) {
    // Measured on a copy, since DT_CALCRECT overwrites its rectangle. In a box 40 high a text of
    // 16 leaves 24 spare: the top moves down 12 when centred, 24 at the bottom.
    RECT calc = r;
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &calc, flags | DT_CALCRECT);
    const int spare = (r.bottom - r.top) - (calc.bottom - calc.top);
    r.top += FLayout == tlBottom ? spare : spare / 2;
  }
  DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &r, flags);
  RestoreDC(dc, saved);
}

// ===========================================================================
// TEdit

TEdit::TEdit(TComponent* AOwner) : TWinControl(AOwner) {
  SetBounds(0, 0, 121, 21);
  SetColor(clWindow);
  SetTabStop(true);
}

void TEdit::CreateParams(TCreateParams& Params) {
  TWinControl::CreateParams(Params);
  Params.WinClassName = L"EDIT";
  Params.Style |= ES_AUTOHSCROLL;
  Params.ExStyle |= WS_EX_CLIENTEDGE;
}

String TEdit::Text() const {
  if (!HandleAllocated()) return Caption();
  HWND wnd = const_cast<TEdit*>(this)->Handle();
  const int length = GetWindowTextLengthW(wnd);
  // One more than the length, as GetWindowTextW also writes a terminator; the resize then cuts the
  // string to the characters really copied.
  String text(static_cast<std::size_t>(length) + 1, L'\0');
  const int got = GetWindowTextW(wnd, text.data(), length + 1);
  text.resize(static_cast<std::size_t>(got > 0 ? got : 0));
  return text;
}

void TEdit::SetText(const String& Value) {
  // Compared with the live text, not Caption: if Caption is "a" and the user typed "b", setting
  // "a" must still reach the window.
  if (Value == Text()) return;
  // The window may hold typed text that Caption never saw.
  if (HandleAllocated()) SetWindowTextW(Handle(), Value.c_str());
  SetCaption(Value);
  NotifyAccessible(this, EVENT_OBJECT_VALUECHANGE);
}

LONG TEdit::AccessibleRole() const { return ROLE_SYSTEM_TEXT; }

bool TEdit::AccessibleValue(String& Value) const {
  Value = Text();
  return true;
}
