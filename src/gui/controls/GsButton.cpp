/*
 * Draws push buttons from one bitmap per state with a glowing caption on top, and turns mouse, key
 * and dialog messages into state flags and clicks. Input handlers change a flag and repaint at
 * once; painting derives the state from the flags, picks a bitmap with fallbacks, then reuses the
 * picture kept for that state or composes one from background, bitmap and caption. Kept pictures
 * are checked by comparing their inputs at paint time, so no change has to be announced to them.
 * Caption styles are effect objects, created per state on first use from the raised one.
 */
#include "gui/controls/GsButton.h"

#include "gui/graphics/image.h"
#include "platform/Forms.h"

#include <oleacc.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

namespace gs {

// ===========================================================================
// Button property objects
// ===========================================================================

// ---------------------------------------------------------------------------
// GsTextMargins

void GsTextMargins::Changed() {
  if (FOnChange) FOnChange(this);
}

// Reports on each call, even when the value stays the same, as do the other margin setters; the
// effect setters further down compare first.
void GsTextMargins::SetLeft(int Value) {
  FLeft = Value;
  Changed();
}
void GsTextMargins::SetRight(int Value) {
  FRight = Value;
  Changed();
}
void GsTextMargins::SetTop(int Value) {
  FTop = Value;
  Changed();
}
void GsTextMargins::SetBottom(int Value) {
  FBottom = Value;
  Changed();
}

void GsTextMargins::AssignTo(TPersistent* Dest) {
  // A destination of another class, or a null one, makes the cast give null and is left to the
  // base class.
  auto* dest = dynamic_cast<GsTextMargins*>(Dest);
  if (!dest) {
    TPersistent::AssignTo(Dest);
    return;
  }
  // Stored directly instead of through the setters, so the destination reports once with all four
  // margins in place and not four times with a mixture of old and new.
  dest->FLeft = FLeft;
  dest->FRight = FRight;
  dest->FTop = FTop;
  dest->FBottom = FBottom;
  dest->Changed();
}

// ---------------------------------------------------------------------------
// GsTextRadiationEffect

GsTextRadiationEffect::GsTextRadiationEffect(TNotifyEvent OnChange) : FOnChange(std::move(OnChange)) {
  // Both objects stay in smart pointers until the last allocation has succeeded. No destructor
  // runs for an object whose constructor throws, so raw members set earlier would leak.
  std::unique_ptr<TOuterGlowTextPainter> glow(new TOuterGlowTextPainter);
  auto font = std::make_unique<TFont>();
  // The adapter is given this effect and reads font, offsets and glow painter from it at each
  // draw, so later property changes need no update here.
  EffectPainter = new GsOuterGlowTextEffectPainter(this);
  GlowPainter = glow.release();
  FFont = font.release();
}

GsTextRadiationEffect::~GsTextRadiationEffect() {
  delete FFont;
  GlowPainter->Release();
  delete EffectPainter;
}

void GsTextRadiationEffect::Changed() {
  if (FOnChange) FOnChange(this);
}

// Hands out the adapter and not GlowPainter, because only the adapter puts the effect's font on
// the canvas before drawing. The effect keeps ownership.
TTextPainter* GsTextRadiationEffect::GetPainter() const { return EffectPainter; }

// Opacity, radius, spread, colour and radiation have no fields of their own here: they live in the
// glow painter, so a new value counts from the next draw on.
uint8_t GsTextRadiationEffect::Opacity() const { return GlowPainter->Opacity; }
void GsTextRadiationEffect::SetOpacity(uint8_t Value) {
  if (Value == GlowPainter->Opacity) return;
  GlowPainter->Opacity = Value;
  Changed();
}

uint32_t GsTextRadiationEffect::Radius() const { return GlowPainter->Radius; }
void GsTextRadiationEffect::SetRadius(uint32_t Value) {
  if (Value == GlowPainter->Radius) return;
  GlowPainter->Radius = Value;
  Changed();
}

uint8_t GsTextRadiationEffect::Spread() const { return GlowPainter->Spread; }
void GsTextRadiationEffect::SetSpread(uint8_t Value) {
  if (Value == GlowPainter->Spread) return;
  GlowPainter->Spread = Value;
  Changed();
}

TColor GsTextRadiationEffect::Color() const { return GlowPainter->GlowColor; }
void GsTextRadiationEffect::SetColor(TColor Value) {
  if (Value == GlowPainter->GlowColor) return;
  GlowPainter->GlowColor = Value;
  Changed();
}

int32_t GsTextRadiationEffect::RadiationX() const { return GlowPainter->Radiation.x; }
void GsTextRadiationEffect::SetRadiationX(int32_t Value) {
  if (Value == GlowPainter->Radiation.x) return;
  GlowPainter->Radiation.x = Value;
  Changed();
}

int32_t GsTextRadiationEffect::RadiationY() const { return GlowPainter->Radiation.y; }
void GsTextRadiationEffect::SetRadiationY(int32_t Value) {
  if (Value == GlowPainter->Radiation.y) return;
  GlowPainter->Radiation.y = Value;
  Changed();
}

// The offset is applied by the adapter and moves text and glow together, whereas the radiation is
// applied by the glow painter and displaces the glow alone.
void GsTextRadiationEffect::SetOffsetX(int32_t Value) {
  if (Value == FOffsetX) return;
  FOffsetX = Value;
  Changed();
}

void GsTextRadiationEffect::SetOffsetY(int32_t Value) {
  if (Value == FOffsetY) return;
  FOffsetY = Value;
  Changed();
}

void GsTextRadiationEffect::SetFont(TFont* Value) {
  // The values are copied into the font owned here, so Value stays with the caller. Passing the
  // effect's own font changes and reports nothing.
  if (Value == FFont) return;
  FFont->Assign(Value);
  Changed();
}

void GsTextRadiationEffect::AssignTo(TPersistent* Dest) {
  auto* dest = dynamic_cast<GsTextRadiationEffect*>(Dest);
  if (!dest) {
    TPersistent::AssignTo(Dest);
    return;
  }
  // Plain stores: the destination reports once, after everything is copied.
  TOuterGlowTextPainter* to = dest->GlowPainter;
  to->Opacity = GlowPainter->Opacity;
  to->Radius = GlowPainter->Radius;
  to->Spread = GlowPainter->Spread;
  to->GlowColor = GlowPainter->GlowColor;
  dest->FOffsetX = FOffsetX;
  dest->FOffsetY = FOffsetY;
  to->Radiation = GlowPainter->Radiation;
  dest->FFont->Assign(FFont);
  dest->Changed();
}

// ---------------------------------------------------------------------------
// GsButtonOuterGlowTextEffect

GsButtonOuterGlowTextEffect::GsButtonOuterGlowTextEffect() { FRaised = NewEffect(); }

GsButtonOuterGlowTextEffect::~GsButtonOuterGlowTextEffect() {
  // Slots nobody asked for are still null, and deleting null does nothing. The loop needs the
  // states to be numbered without gaps from gsRaised on.
  for (int state = gsRaised; state < GsCtrlStateCount; ++state) {
    delete Slot(state);
    Slot(state) = nullptr;
  }
}

GsTextRadiationEffect* GsButtonOuterGlowTextEffect::NewEffect() {
  // Effects of all states share this handler, so a change in one of them is passed on as a change
  // of the whole set.
  return new GsTextRadiationEffect([this](TObject* Sender) { EffectChanged(Sender); });
}

// Returns a reference to the pointer itself, so callers can fill or clear the slot. Any state
// without a case of its own ends at Raised.
GsTextRadiationEffect*& GsButtonOuterGlowTextEffect::Slot(int State) {
  switch (State) {
    case gsSunken:
      return FSunken;
    case gsHovered:
      return FHovered;
    case gsDisabled:
      return FDisabled;
    case gsFocused:
      return FFocused;
    case gsActive:
      return FActive;
    default:
      return FRaised;
  }
}

// Creates a state's effect on first use. Raised exists from construction on, so gsRaised and
// unknown states leave at the early return and never copy from themselves. The new effect is a
// snapshot: once it exists, later changes to Raised no longer reach it.
GsTextRadiationEffect* GsButtonOuterGlowTextEffect::StateEffect(int State) {
  GsTextRadiationEffect*& slot = Slot(State);
  if (slot) return slot;
  // Held by a smart pointer until it is complete; if copying throws, the slot stays null and the
  // next call starts afresh.
  std::unique_ptr<GsTextRadiationEffect> effect(NewEffect());
  if (State == gsSunken) {
    // A pressed caption keeps Raised's font and moves; the glow is not copied.
    effect->SetFont(FRaised->Font());
    // Positive offsets move the caption right and down, which makes the button look pushed in.
    effect->SetOffsetX(2);
    effect->SetOffsetY(2);
  } else {
    effect->Assign(FRaised);
    // Must follow Assign, which would replace the grey with Raised's colour. Only the copy is
    // changed; Raised keeps its own colour.
    if (State == gsDisabled) effect->Font()->SetColor(clGrayText);
  }
  slot = effect.release();
  return slot;
}

GsTextRadiationEffect* GsButtonOuterGlowTextEffect::Sunken() { return StateEffect(gsSunken); }
GsTextRadiationEffect* GsButtonOuterGlowTextEffect::Hovered() { return StateEffect(gsHovered); }
GsTextRadiationEffect* GsButtonOuterGlowTextEffect::Disabled() { return StateEffect(gsDisabled); }
GsTextRadiationEffect* GsButtonOuterGlowTextEffect::Focused() { return StateEffect(gsFocused); }
GsTextRadiationEffect* GsButtonOuterGlowTextEffect::Active() { return StateEffect(gsActive); }

void GsButtonOuterGlowTextEffect::WriteState(int State, GsTextRadiationEffect* Value) {
  // Writing the stored object itself changes nothing; a null value is not an
  // effect and goes to Assign, which raises the assignment error.
  if (Value && Value == Slot(State)) return;
  // The values are copied into the stored effect, so Value stays with the caller and painters
  // handed out earlier by GetStatePainter remain valid.
  StateEffect(State)->Assign(Value);
}

void GsButtonOuterGlowTextEffect::SetRaised(GsTextRadiationEffect* Value) { WriteState(gsRaised, Value); }
void GsButtonOuterGlowTextEffect::SetSunken(GsTextRadiationEffect* Value) { WriteState(gsSunken, Value); }
void GsButtonOuterGlowTextEffect::SetHovered(GsTextRadiationEffect* Value) {
  WriteState(gsHovered, Value);
}
void GsButtonOuterGlowTextEffect::SetDisabled(GsTextRadiationEffect* Value) {
  WriteState(gsDisabled, Value);
}
void GsButtonOuterGlowTextEffect::SetFocused(GsTextRadiationEffect* Value) {
  WriteState(gsFocused, Value);
}
void GsButtonOuterGlowTextEffect::SetActive(GsTextRadiationEffect* Value) { WriteState(gsActive, Value); }

void GsButtonOuterGlowTextEffect::EffectChanged(TObject*) {
  // The sender passed on is this set, not the single effect that changed.
  if (FOnChange) FOnChange(this);
}

TTextPainter* GsButtonOuterGlowTextEffect::GetStatePainter(int State) {
  // Relies on gsSunken to gsActive being one unbroken range. Asking for a painter creates the
  // state's effect if it is missing; any state outside the range, gsRaised included, gets Raised's
  // painter.
  if (State >= gsSunken && State <= gsActive) return StateEffect(State)->GetPainter();
  return FRaised->GetPainter();
}

void GsButtonOuterGlowTextEffect::AssignTo(TPersistent* Dest) {
  auto* dest = dynamic_cast<GsButtonOuterGlowTextEffect*>(Dest);
  if (!dest) {
    TPersistent::AssignTo(Dest);
    return;
  }
  // StateEffect on both sides creates whatever is missing, in the source too, so afterwards each
  // state exists in both objects and none takes later changes from Raised. The destination hears
  // about the effects one by one, not once at the end.
  for (int state = gsRaised; state < GsCtrlStateCount; ++state)
    dest->StateEffect(state)->Assign(StateEffect(state));
}

// ---------------------------------------------------------------------------
// GsButtonAppearance

GsButtonAppearance::GsButtonAppearance(GsAppearanceChangeEvent OnChange) {
  for (TBitmap*& bitmap : FBitmaps) {
    bitmap = new TBitmap;
    bitmap->SetOnChange([this](TObject* Sender) { BitmapChanged(Sender); });
  }
  // Stored only after the loop, so a bitmap being set up finds no event to call. The owning button
  // is still in its constructor then and has no pointer to this object yet.
  FOnChange = std::move(OnChange);
}

GsButtonAppearance::~GsButtonAppearance() {
  for (TBitmap*& bitmap : FBitmaps) {
    // No report may reach an appearance that is going away.
    bitmap->SetOnChange(nullptr);
    delete bitmap;
    bitmap = nullptr;
  }
}

void GsButtonAppearance::SetStateBitmap(int State, TBitmap* Value) {
  if (State < 0 || State >= GsCtrlStateCount) return;
  // Only the content is replaced; the bitmap object stays the same, so BitmapChanged can still
  // recognise it by its address.
  FBitmaps[State]->Assign(Value);
  if (FOnChange) FOnChange(this, State);
}

// A bitmap's event does not say which state it belongs to, so the state is found by comparing
// addresses. Unknown senders are ignored.
void GsButtonAppearance::BitmapChanged(TObject* Sender) {
  for (int state = 0; state < GsCtrlStateCount; ++state) {
    if (FBitmaps[state] == Sender) {
      if (FOnChange) FOnChange(this, state);
      return;
    }
  }
}

// Looks for a bitmap with content: Sunken, Focused and Active fall back to Hovered, then Raised;
// Hovered and Disabled go straight to Raised. With only Raised and Hovered loaded, gsSunken yields
// Hovered's bitmap and UsedState gsHovered. The caller also picks the caption style by UsedState,
// so bitmap and caption belong to the same state.
TBitmap* GsButtonAppearance::GetStateBitmap(int State, int& UsedState) {
  // Compared unsigned, so negative states count as too large.
  if (static_cast<unsigned>(State) >= static_cast<unsigned>(GsCtrlStateCount)) State = gsRaised;
  TBitmap* bitmap = FBitmaps[State];
  const bool empty = !bitmap || bitmap->Width() == 0 || bitmap->Height() == 0;
  if (!empty || State == gsRaised) {
    // Raised is where every chain ends, empty or not.
    UsedState = State;
    return bitmap;
  }
  if (State == gsSunken || State == gsFocused || State == gsActive)
    return GetStateBitmap(gsHovered, UsedState);
  return GetStateBitmap(gsRaised, UsedState);
}

void GsButtonAppearance::AssignTo(TPersistent* Dest) {
  auto* dest = dynamic_cast<GsButtonAppearance*>(Dest);
  if (!dest) {
    TPersistent::AssignTo(Dest);
    return;
  }
  // Calls no event itself; a report can only come from the change handlers of the destination's
  // own bitmaps.
  for (int state = 0; state < GsCtrlStateCount; ++state) dest->FBitmaps[state]->Assign(FBitmaps[state]);
}

// ===========================================================================
// Effect painter adapter
// ===========================================================================

void GsOuterGlowTextEffectPainter::DrawText(TCanvas* Canvas, const char* Text, const TRect* Rect,
                                            UINT Format, BOOL Layered) {
  // The glow painter draws with the canvas's current font, so the effect's font has to go in
  // first. It stays there after the call.
  Canvas->Font()->Assign(Effect->Font());
  Effect->GetGlowPainter()->DrawText(Canvas, Text, Rect, Format, Layered);
}

void GsOuterGlowTextEffectPainter::DrawText(TCanvas* Canvas, const wchar_t* Text, const TRect* Rect,
                                            UINT Format, BOOL Layered) {
  Canvas->Font()->Assign(Effect->Font());
  Effect->GetGlowPainter()->DrawText(Canvas, Text, Rect, Format, Layered);
}

// Common body of the narrow and the wide overload. Without an offset it draws straight into Bitmap
// and leaves the effect's font in its canvas; with one it works on a copy.
template <class Char>
void GsOuterGlowTextEffectPainter::DrawOnBitmap(TBitmap* Bitmap, const Char* Text, const TRect* Rect,
                                                UINT Format, BOOL Layered) {
  TRect r = *Rect;
  const int32_t dx = Effect->OffsetX();
  const int32_t dy = Effect->OffsetY();
  if (dx == 0 && dy == 0) {
    Bitmap->Canvas()->Font()->Assign(Effect->Font());
    Effect->GetGlowPainter()->DrawText(Bitmap, Text, &r, Format, Layered);
    return;
  }
  // Painted on a full copy and brought back through the caller's rectangle,
  // so the moved text and glow are cut at its edges and the bitmap keeps its
  // own font and pixel format.
  r.Offset(dx, dy);
  auto copy = std::make_unique<TBitmap>();
  copy->Assign(Bitmap);
  copy->Canvas()->Font()->Assign(Effect->Font());
  Effect->GetGlowPainter()->DrawText(copy.get(), Text, &r, Format, Layered);
  // The source point equals the target's corner, so pixels return to the place they came from. For
  // a rectangle (10, 5, 90, 25) and an offset of 2, 2 the text is laid out in (12, 7, 92, 27), and
  // what falls into the last two columns and rows of that is cut.
  CopyBitmapRect(Bitmap, *Rect, copy.get(), Point(Rect->Left, Rect->Top));
}

void GsOuterGlowTextEffectPainter::DrawText(TBitmap* Bitmap, const char* Text, const TRect* Rect,
                                            UINT Format, BOOL Layered) {
  DrawOnBitmap(Bitmap, Text, Rect, Format, Layered);
}

void GsOuterGlowTextEffectPainter::DrawText(TBitmap* Bitmap, const wchar_t* Text, const TRect* Rect,
                                            UINT Format, BOOL Layered) {
  DrawOnBitmap(Bitmap, Text, Rect, Format, Layered);
}

int32_t GsOuterGlowTextEffectPainter::CalcRect(TCanvas* Canvas, const char* Text, TRect* Rect,
                                               UINT Format) {
  // Measured with the font used for drawing, or the size would not fit the text. The offset is
  // left out because it moves the text without changing its size.
  Canvas->Font()->Assign(Effect->Font());
  return Effect->GetGlowPainter()->CalcRect(Canvas, Text, Rect, Format);
}

int32_t GsOuterGlowTextEffectPainter::CalcRect(TCanvas* Canvas, const wchar_t* Text, TRect* Rect,
                                               UINT Format) {
  Canvas->Font()->Assign(Effect->Font());
  return Effect->GetGlowPainter()->CalcRect(Canvas, Text, Rect, Format);
}

// ===========================================================================
// Buttons
// ===========================================================================

namespace {

// TRACKMOUSEEVENT's flags and hover time as the system names them.
constexpr DWORD kHoverDefault = HOVER_DEFAULT;  // all 32 bits set: the system's own delay

#ifndef _WIN64
// The size goes to the system in cbSize and tells it which layout to expect, so a wrong one should
// stop the build instead of failing at run time.
static_assert(sizeof(TRACKMOUSEEVENT) == 16, "TRACKMOUSEEVENT is 16 bytes on 32-bit Windows");
#endif

template <class Event, class... Args>
void Fire(const Event& event, Args&&... args) {
  // Through a copy: a handler may replace the event or free its control.
  if (event) {
    Event copy = event;
    copy(std::forward<Args>(args)...);
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// GsCustomControl

GsCustomControl::GsCustomControl(TComponent* AOwner) : TCustomControl(AOwner) {
  // The control keeps its own font instead of following its parent's.
  SetParentFont(false);
}

GsCustomControl::~GsCustomControl() = default;

// Takes client coordinates; right and bottom edges lie outside. In a control 80 wide, X = 79 is
// inside and X = 80 is not.
bool GsCustomControl::IsPointInControl(int X, int Y) {
  return X >= 0 && X < Width() && Y >= 0 && Y < Height();
}

// Asks the system for a notice when the pointer leaves and, with FRepeated, also when it rests;
// the second is what makes a held button repeat. A request ends with its notice, so it is renewed
// on entry and after each hover.
void GsCustomControl::StartMouseTracking() {
  TRACKMOUSEEVENT tme{};
  tme.cbSize = sizeof tme;
  tme.dwFlags = FRepeated ? (TME_HOVER | TME_LEAVE) : TME_LEAVE;
  tme.hwndTrack = Handle();
  tme.dwHoverTime = kHoverDefault;
  TrackMouseEvent(&tme);
}

// Handlers call this right after changing a flag, so the new look is on screen before the
// inherited handler runs.
void GsCustomControl::PaintAtOnce() {
  // Without a window there is nothing on screen to change; the next paint
  // draws the flags as they are then.
  if (!HandleAllocated()) return;
  Paint();
}

void GsCustomControl::SetEnabled(bool Value) {
  TCustomControl::SetEnabled(Value);
  // Disabled has a bitmap and caption style of its own, so the change has to be painted.
  Invalidate();
}

void GsCustomControl::WndProc(TMessage& Message) {
  switch (Message.Msg) {
    case WM_ERASEBKGND:
      // Paint covers every pixel; erasing first would only flicker.
      Message.Result = 1;
      return;
    case WM_CAPTURECHANGED:
      // A message box or a window drag took the mouse: the press is over.
      FMousePressed = false;
      Invalidate();
      break;
    // Kept before the handlers run, so the repaint on entry and exit sees it.
    case WM_SETFOCUS:
      FHasFocus = true;
      break;
    // A destroyed window cannot hold the focus, and one created later starts without it, so
    // WM_NCDESTROY clears the flag as well.
    case WM_KILLFOCUS:
    case WM_NCDESTROY:
      FHasFocus = false;
      break;
    default:
      break;
  }
  // The flags above are only noted on the way; apart from WM_ERASEBKGND each message still gets
  // its normal handling.
  TCustomControl::WndProc(Message);
}

void GsCustomControl::Dispatch(void* Message) {
  auto& m = *static_cast<TMessage*>(Message);
  switch (m.Msg) {
    case WM_MOUSELEAVE:
      WMMouseLeave(m);
      return;
    case WM_MOUSEHOVER:
      WMMouseHover(m);
      return;
    default:
      break;
  }
  TCustomControl::Dispatch(Message);
}

void GsCustomControl::WMMouseLeave(TMessage&) {
  FMouseInControl = false;
  PaintAtOnce();
  // Fired last, because the handler may free the control; nothing of it is used afterwards.
  Fire(FOnMouseLeave, this);
}

// Turns a hover with a button held into another MouseDown, which is how a held button repeats. The
// message carries MK_ flags, which are translated into the shift state MouseDown expects.
void GsCustomControl::WMMouseHover(TMessage& Message) {
  const WPARAM keys = Message.WParam;
  TShiftState shift = 0;
  if (keys & MK_LBUTTON) shift |= ssLeft;
  if (keys & MK_RBUTTON) shift |= ssRight;
  if (keys & MK_MBUTTON) shift |= ssMiddle;
  if (keys & MK_SHIFT) shift |= ssShift;
  if (keys & MK_CONTROL) shift |= ssCtrl;
  const int x = LOWORD(Message.LParam);
  const int y = HIWORD(Message.LParam);
  // With several buttons held, left goes before right and right before middle. With none held
  // nothing is pressed, and tracking is just requested again.
  if (keys & MK_LBUTTON)
    MouseDown(mbLeft, shift, x, y);
  else if (keys & MK_RBUTTON)
    MouseDown(mbRight, shift, x, y);
  else if (keys & MK_MBUTTON)
    MouseDown(mbMiddle, shift, x, y);
  // Each notice is armed once: the next repeat needs a new request.
  StartMouseTracking();
}

void GsCustomControl::MouseMove(TShiftState Shift, int X, int Y) {
  const bool inside = IsPointInControl(X, Y);
  // Entry and exit are found by comparing with the remembered flag, so moves that stay on one side
  // neither repaint nor fire.
  if (inside && !FMouseInControl) {
    StartMouseTracking();
    FMouseInControl = true;
    PaintAtOnce();
    Fire(FOnMouseEnter, this);
  } else if (!inside && FMouseInControl) {
    // Only while the mouse is captured does a move arrive from outside; the
    // leave notice (and OnMouseLeave) comes when the pointer really leaves.
    FMouseInControl = false;
    PaintAtOnce();
  }
  TCustomControl::MouseMove(Shift, X, Y);
}

void GsCustomControl::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
  // Repeated calls from WMMouseHover find the flag set and skip the repaint, while the inherited
  // call below still runs for each repeat.
  if (Button == mbLeft && !FMousePressed) {
    FMousePressed = true;
    PaintAtOnce();
  }
  TCustomControl::MouseDown(Button, Shift, X, Y);
}

void GsCustomControl::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) {
  if (Button == mbLeft && FMousePressed) {
    FMousePressed = false;
    PaintAtOnce();
  }
  TCustomControl::MouseUp(Button, Shift, X, Y);
}

void GsCustomControl::KeyDown(WORD& Key, TShiftState Shift) {
  // Holding a key sends KeyDown again and again; the flag lets only the first one repaint. Space
  // and Enter share it, so releasing either ends the press.
  if ((Key == VK_SPACE || Key == VK_RETURN) && !FKeyPressed) {
    FKeyPressed = true;
    PaintAtOnce();
  }
  TCustomControl::KeyDown(Key, Shift);
}

void GsCustomControl::KeyUp(WORD& Key, TShiftState Shift) {
  if ((Key == VK_SPACE || Key == VK_RETURN) && FKeyPressed) {
    FKeyPressed = false;
    PaintAtOnce();
  }
  TCustomControl::KeyUp(Key, Shift);
}

void GsCustomControl::DoEnter() {
  PaintAtOnce();
  TCustomControl::DoEnter();
}

void GsCustomControl::DoExit() {
  // If the focus leaves while a key is held, its release goes to another window. Without this
  // reset the button would stay sunken.
  FKeyPressed = false;
  PaintAtOnce();
  TCustomControl::DoExit();
}

void GsCustomControl::UIStateChanged() {
  // Only the control that has the focus can look different when focus cues are shown or hidden.
  if (FHasFocus) PaintAtOnce();
}

// ---------------------------------------------------------------------------
// GsCustomButton

GsCustomButton::GsCustomButton(TComponent* AOwner) : GsCustomControl(AOwner) {
  // Paint fills the whole area, so csOpaque declares that nothing behind the control needs to show
  // through.
  SetControlStyle(ControlStyle() | csOpaque);
  SetAutoSize(true);
  FTextMargins = new GsTextMargins;
}

GsCustomButton::~GsCustomButton() {
  delete FTextMargins;
  FTextMargins = nullptr;
}

void GsCustomButton::SetInputBkgnd(TBitmap* Value) {
  if (Value == FInputBkgnd) return;
  // Keeps the pointer, not a copy: the bitmap remains the caller's and has to outlive its use
  // here. Passing the same pointer again does nothing, but pixels changed in it are noticed by
  // GsStatePictures at the next paint.
  FInputBkgnd = Value;
  Repaint();
}

void GsCustomButton::SetWordWrap(bool Value) {
  if (Value == FWordWrap) return;
  FWordWrap = Value;
  Invalidate();
}

void GsCustomButton::SetAlignment(TAlignment Value) {
  if (Value == FAlignment) return;
  FAlignment = Value;
  Invalidate();
}

void GsCustomButton::SetLayout(TTextLayout Value) {
  if (Value == FLayout) return;
  FLayout = Value;
  Invalidate();
}

void GsCustomButton::KeyUp(WORD& Key, TShiftState Shift) {
  // Read before the inherited call, which clears FKeyPressed. A release whose press never came to
  // this button, say because the focus moved in between, must not click.
  const bool pressed = (Key == VK_SPACE || Key == VK_RETURN) && FKeyPressed;
  GsCustomControl::KeyUp(Key, Shift);
  // An OnKeyUp that took the key (set it to 0) keeps the click from happening.
  if (!pressed || Key == 0 || !Enabled() || !Visible()) return;
  // Taken, so nothing of the control is touched after the click: its
  // handler may free the button.
  Key = 0;
  Click();
}

void GsCustomButton::Dispatch(void* Message) {
  auto& m = *static_cast<TMessage*>(Message);
  // Escape clicks the button marked by FCancel, even if another control has the focus. Result 1
  // tells the sender that the key was used, 0 lets it look further. It is set before Click, whose
  // handler may free the button.
  if (m.Msg == CM_DIALOGKEY) {
    m.Result = 0;
    if (m.WParam == VK_ESCAPE && FCancel && CanFocus()) {
      m.Result = 1;
      Click();
    }
    return;
  }
  GsCustomControl::Dispatch(Message);
}

LONG GsCustomButton::AccessibleRole() const { return ROLE_SYSTEM_PUSHBUTTON; }

// The name screen readers give a button's action.
String GsCustomButton::AccessibleDefaultAction() const { return L"Press"; }

void GsCustomButton::DoAccessibleDefaultAction() {
  if (Visible() && Enabled()) Click();
}

// The client area less the margins: 80 x 24 with margins of 4 left and right and 2 above and below
// gives (4, 2, 76, 22).
TRect GsCustomButton::GetTextRect() const {
  TRect r = ClientRect();
  r.Left += FTextMargins->Left();
  r.Top += FTextMargins->Top();
  r.Right -= FTextMargins->Right();
  r.Bottom -= FTextMargins->Bottom();
  return r;
}

// The same flags serve measuring, drawing and the comparison in PaintSettings, so a new alignment,
// layout or wrapping also leads to a new picture.
UINT GsCustomButton::GetTextFormat() const {
  UINT format = 0;
  switch (FAlignment) {
    case taLeftJustify:
      format |= DT_LEFT;
      break;
    case taRightJustify:
      format |= DT_RIGHT;
      break;
    case taCenter:
      format |= DT_CENTER;
      break;
  }
  switch (FLayout) {
    case tlTop:
      format |= DT_TOP;
      break;
    case tlCenter:
      format |= DT_VCENTER;
      break;
    case tlBottom:
      format |= DT_BOTTOM;
      break;
  }
  format |= FWordWrap ? DT_WORDBREAK : (DT_SINGLELINE | DT_VCENTER);
  return format;
}

void GsCustomButton::DrawCaption(TBitmap* Bitmap, int State) {
  TRect r = GetTextRect();
  const UINT format = GetTextFormat();
  TTextPainter* painter = GetCaptionPainter(State);
  const String& caption = Caption();
  if (FWordWrap && FLayout != tlTop) {
    // DrawText places only single lines vertically; several lines are
    // measured and the rectangle's top edge moved down instead.
    TRect m = r;
    painter->CalcRect(Bitmap->Canvas(), caption.c_str(), &m, format);
    // With a rectangle 40 high and text 24 high, centring moves the top down by 8 and bottom
    // layout by 16. Text taller than the rectangle keeps the top edge, so its first lines stay
    // visible. The measuring used the copy m, because CalcRect overwrites its rectangle.
    if (r.Height() > m.Height()) {
      if (FLayout == tlCenter)
        r.Top += (r.Height() - m.Height()) / 2;
      else
        r.Top += r.Height() - m.Height();
    }
  }
  painter->DrawText(Bitmap, caption.c_str(), &r, format, FALSE);
}

// Background and caption end up in Bitmap itself, so callers must pass one whose content they can
// give up.
void GsCustomButton::DrawStateBitmap(TBitmap* Bitmap, int State) {
  ComposeStateBitmap(Bitmap, State);
  Canvas()->Draw(0, 0, Bitmap);
}

void GsCustomButton::ComposeStateBitmap(TBitmap* Bitmap, int State) {
  // Only a 32-bit bitmap carries alpha through which a background can show; any other format is
  // used as it is.
  if (Bitmap->PixelFormat() == pf32bit && FInputBkgnd != nullptr) {
    const TRect r(0, 0, Bitmap->Width(), Bitmap->Height());
    auto backdrop = std::make_unique<TBitmap>();
    // The blend leaves a 24-bit background; starting there spares a conversion.
    backdrop->SetPixelFormat(pf24bit);
    backdrop->SetSize(Width(), Height());
    // The background is cut at the button's own position, so FInputBkgnd is taken to be in the
    // coordinates of the button's parent.
    CopyBitmapRect(backdrop.get(), r, FInputBkgnd, Point(Left(), Top()));
    AlphaBlendBitmap(backdrop.get(), Bitmap, 255);
    Bitmap->Assign(backdrop.get());
  }
  // The caption comes after the blend, so its glow mixes with the final background and not with
  // the still transparent picture.
  if (!Caption().empty()) DrawCaption(Bitmap, State);
}

void GsCustomButton::AppearanceChanged(TObject*, int State) {
  // The raised bitmap determines the button's size, so a change to it resizes the button even
  // while it is being loaded.
  if (State == gsRaised) {
    int w = 0;
    int h = 0;
    GetPreferredSize(w, h);
    SetBounds(Left(), Top(), w, h);
  }
  if (ComponentState() & csLoading) return;
  // FPaintedState is the state whose bitmap was really used: a pressed button shown with Hovered's
  // bitmap repaints when Hovered changes. Changes to states not on screen cost no paint.
  if (State == FPaintedState) Invalidate();
}

// ---------------------------------------------------------------------------
// The kept pictures of a GsButton

namespace {

int BitsPerPixel(TPixelFormat Format) {
  switch (Format) {
    case pf1bit:
      return 1;
    case pf4bit:
      return 4;
    case pf8bit:
      return 8;
    // Fifteen-bit pixels occupy 16 bits in memory.
    case pf15bit:
    case pf16bit:
      return 16;
    case pf24bit:
      return 24;
    default:
      return 32;
  }
}

// The bytes of a bitmap that lie under Area (clipped to the bitmap), row by
// row: what a copy of that area reads.
class PixelArea {
 public:
  PixelArea(TBitmap* Bitmap, const TRect& Area) {
    FRows = CommonRange(Area.Top, Area.Bottom, Bitmap->Height());
    const auto cols = CommonRange(Area.Left, Area.Right, Bitmap->Width());
    // Without common pixels the row size stays 0 and the base null; Equals and Copy then touch no
    // memory.
    if (FRows.second <= FRows.first || cols.second <= cols.first) return;
    const int bits = BitsPerPixel(Bitmap->PixelFormat());
    // Rounded outwards to whole bytes. At 4 bits, columns 3 to 6 (end excluded) start at byte 12 /
    // 8 = 1 and end before byte (24 + 7) / 8 = 3, so 2 bytes per row. A neighbouring pixel sharing
    // a byte is compared too, which at worst causes a needless redraw.
    FFirstByte = static_cast<size_t>(cols.first) * bits / 8;
    FRowBytes = (static_cast<size_t>(cols.second) * bits + 7) / 8 - FFirstByte;
    // One flush for all rows: the rows of a bitmap are top-down and Stride apart.
    FBase = static_cast<const uint8_t*>(Bitmap->ScanLine(0));
    FStride = static_cast<size_t>(Bitmap->Stride());
  }

  bool Equals(const std::vector<uint8_t>& Kept) const {
    // Checked first, so the comparison cannot run past the end of Kept.
    if (Kept.size() != Size()) return false;
    const uint8_t* k = Kept.data();
    for (int y = FRows.first; y < FRows.second && FRowBytes > 0; ++y, k += FRowBytes)
      if (std::memcmp(Row(y), k, FRowBytes) != 0) return false;
    return true;
  }

  // Stores the rows packed, without the bitmap's padding. Equals walks the same layout, so the two
  // must change together.
  std::vector<uint8_t> Copy() const {
    std::vector<uint8_t> out(Size());
    uint8_t* k = out.data();
    for (int y = FRows.first; y < FRows.second && FRowBytes > 0; ++y, k += FRowBytes)
      std::memcpy(k, Row(y), FRowBytes);
    return out;
  }

 private:
  // Clamps both ends: -5 to 30 with a limit of 20 becomes 0 to 20, and a range wholly outside
  // collapses to two equal ends.
  static std::pair<int, int> CommonRange(LONG From, LONG To, int Limit) {
    return {static_cast<int>(std::clamp<LONG>(From, 0, Limit)), static_cast<int>(std::clamp<LONG>(To, 0, Limit))};
  }
  size_t Size() const {
    return FRowBytes == 0 ? 0 : FRowBytes * static_cast<size_t>(std::max(FRows.second - FRows.first, 0));
  }
  const uint8_t* Row(int y) const { return FBase + static_cast<size_t>(y) * FStride + FFirstByte; }

  std::pair<int, int> FRows{0, 0};
  size_t FFirstByte = 0;
  size_t FRowBytes = 0;
  size_t FStride = 0;
  // Points into the bitmap and owns nothing, so a PixelArea must not outlive the bitmap or a
  // change to its buffer.
  const uint8_t* FBase = nullptr;
};

// A copy of the values, because a font object keeps its address while its properties change and
// comparing pointers would miss that.
struct FontValues {
  String Name;
  int Height = 0;
  TColor Color = 0;
  TFontStyles Style = 0;
  TFontCharset Charset = 0;
  int PixelsPerInch = 0;
  bool operator==(const FontValues&) const = default;
};

FontValues ValuesOf(const TFont* Font) {
  return FontValues{Font->Name(),  Font->Height(),  Font->Color(),
                    Font->Style(), Font->Charset(), Font->PixelsPerInch()};
}

// Everything of a caption style that reaches the pixels.
struct EffectValues {
  FontValues Font;
  int32_t OffsetX = 0, OffsetY = 0;
  uint8_t Opacity = 0, Spread = 0;
  uint32_t Radius = 0;
  TColor Color = 0;
  int32_t RadiationX = 0, RadiationY = 0;
  bool operator==(const EffectValues&) const = default;
};

// The values are matched to the fields by position, so this list must keep the order of
// EffectValues; swapped neighbours of the same type would still compile.
EffectValues ValuesOf(const GsTextRadiationEffect* Effect) {
  return EffectValues{ValuesOf(Effect->Font()), Effect->OffsetX(), Effect->OffsetY(), Effect->Opacity(),
                      Effect->Spread(),        Effect->Radius(),  Effect->Color(),   Effect->RadiationX(),
                      Effect->RadiationY()};
}

// The settings a state's picture is made from, besides pixels.
struct PaintSettings {
  TBitmap* Source = nullptr;
  int SourceWidth = 0, SourceHeight = 0;
  TPixelFormat SourceFormat = pfDevice;
  TBitmap* Background = nullptr;  // null when the picture is not laid over it
  int BackgroundWidth = 0, BackgroundHeight = 0;
  TPixelFormat BackgroundFormat = pfDevice;
  // Position counts as well as size, since it decides which part of the background shows through.
  TRect Bounds;
  String Caption;
  TRect TextRect;
  UINT Format = 0;
  bool WordWrap = false;
  TTextLayout Layout = tlCenter;
  EffectValues Effect;  // only with a caption
  bool operator==(const PaintSettings&) const = default;
};

}  // namespace

// Keeps one composed picture per state together with copies of what it was made from. Find
// compares these with the present inputs at each paint, so even pixels drawn straight into a
// source bitmap or the background are noticed. Both methods return borrowed pointers.
class GsStatePictures {
 public:
  // The kept picture of State when nothing it was made from has changed.
  TBitmap* Find(GsButton& Button, int State, TBitmap* Source) {
    Kept& kept = FKept[State];
    if (!kept.Picture) return nullptr;
    // The small settings come first. Once they match, sizes and formats are equal too, and the
    // pixel bytes can be compared directly.
    if (!(Settings(Button, State, Source) == kept.Settings)) return nullptr;
    if (!PixelArea(Source, SourceArea(Source)).Equals(kept.SourcePixels)) return nullptr;
    // The kept pointer is followed only after the settings matched, which means it equals the
    // button's present background and is not a stale address.
    if (kept.Settings.Background &&
        !PixelArea(kept.Settings.Background, BackgroundArea(Button, Source)).Equals(kept.BackgroundPixels))
      return nullptr;
    return kept.Picture.get();
  }

  // Keeps Picture as State's, made from the button's inputs as they are now.
  // A caption painter other than the text effect's own may draw from values
  // this cannot see: such a picture is not kept.
  TBitmap* Keep(GsButton& Button, int State, TBitmap* Source, std::unique_ptr<TBitmap> Picture) {
    Kept& kept = FKept[State];
    // Frees the old picture and pixel copies before the new copies are made, so both sets are not
    // held at once.
    kept = Kept();
    // Without a caption no painter takes part. Otherwise this is false when a derived button
    // supplies its own caption painter.
    const bool ownPainter = Button.Caption().empty() ||
                            Button.GetCaptionPainter(State) == Button.FTextEffect->GetStatePainter(State);
    kept.Picture = std::move(Picture);
    if (!ownPainter) {
      // Leaves the state's entry without a picture, so Find misses and the picture is composed
      // again at each paint. FUnkept keeps it alive until the next such picture replaces it.
      FUnkept = std::move(kept.Picture);
      return FUnkept.get();
    }
    kept.Settings = Settings(Button, State, Source);
    kept.SourcePixels = PixelArea(Source, SourceArea(Source)).Copy();
    if (kept.Settings.Background)
      kept.BackgroundPixels = PixelArea(kept.Settings.Background, BackgroundArea(Button, Source)).Copy();
    return kept.Picture.get();
  }

 private:
  struct Kept {
    PaintSettings Settings;
    std::vector<uint8_t> SourcePixels;
    std::vector<uint8_t> BackgroundPixels;
    std::unique_ptr<TBitmap> Picture;
  };

  static TRect SourceArea(TBitmap* Source) { return TRect(0, 0, Source->Width(), Source->Height()); }

  // The part of the window background that the blend reads: the state
  // bitmap's size, from the button's place.
  static TRect BackgroundArea(GsButton& Button, TBitmap* Source) {
    return TRect(Button.Left(), Button.Top(), Button.Left() + Source->Width(), Button.Top() + Source->Height());
  }

  static PaintSettings Settings(GsButton& Button, int State, TBitmap* Source) {
    PaintSettings s;
    s.Source = Source;
    s.SourceWidth = Source->Width();
    s.SourceHeight = Source->Height();
    s.SourceFormat = Source->PixelFormat();
    // Has to be the same condition as in ComposeStateBitmap. If they differed, a picture blended
    // with the background could be reused after the background changed.
    if (s.SourceFormat == pf32bit && Button.FInputBkgnd != nullptr) {
      s.Background = Button.FInputBkgnd;
      s.BackgroundWidth = s.Background->Width();
      s.BackgroundHeight = s.Background->Height();
      s.BackgroundFormat = s.Background->PixelFormat();
    }
    s.Bounds = Button.BoundsRect();
    s.Caption = Button.Caption();
    // The caption's settings stay at their defaults without a caption, so changing a font or
    // margin then does not discard the picture.
    if (!s.Caption.empty()) {
      s.TextRect = Button.GetTextRect();
      s.Format = Button.GetTextFormat();
      s.WordWrap = Button.FWordWrap;
      s.Layout = Button.FLayout;
      // The effect exists: the caption was drawn with it when the picture was made.
      s.Effect = ValuesOf(Button.FTextEffect->StateEffect(State));
    }
    return s;
  }

  // Indexed by the state whose bitmap is used, so states falling back to the same bitmap share one
  // picture.
  Kept FKept[GsCtrlStateCount];
  std::unique_ptr<TBitmap> FUnkept;  // the last picture that could not be kept
};

// ---------------------------------------------------------------------------
// GsButton

GsButton::GsButton(TComponent* AOwner) : GsCustomButton(AOwner), FPictures(std::make_unique<GsStatePictures>()) {
  FAppearance = new GsButtonAppearance([this](TObject* Sender, int State) { AppearanceChanged(Sender, State); });
  FTextEffect = new GsButtonOuterGlowTextEffect;
  // Replaces the layer's own reaction to font changes.
  Font()->SetOnChange([this](TObject* Sender) { CaptionFontChanged(Sender); });
}

GsButton::~GsButton() {
  // Cleared as well as deleted, because Paint, CanAutoSize and CaptionFontChanged test these
  // pointers before using them.
  delete FAppearance;
  FAppearance = nullptr;
  delete FTextEffect;
  FTextEffect = nullptr;
}

// The first match wins. Disabled beats everything, and a key press shows Sunken wherever the
// pointer is. For a button without a focus cue the pointer's place is tested before the mouse
// press, so dragging out with the button held shows Raised and dragging back shows Sunken again.
void GsButton::UpdateState() {
  if (!Enabled())
    FState = gsDisabled;
  else if (FKeyPressed)
    FState = gsSunken;
  else if (FocusShown() && FMouseInControl)
    FState = gsActive;
  else if (FocusShown())
    FState = gsFocused;
  else if (!FMouseInControl)
    FState = gsRaised;
  else if (FMousePressed)
    FState = gsSunken;
  else
    FState = gsHovered;
}

// Composes the present look into a given bitmap, without the kept pictures. FPaintedState is left
// alone, since nothing reaches the screen.
void GsButton::ComposeButton(TBitmap* Picture, int& UsedState) {
  UpdateState();
  TBitmap* source = FAppearance->GetStateBitmap(FState, UsedState);
  // The appearance's own bitmap stays as it is: the blend and the caption go
  // into a copy.
  Picture->Assign(source);
  ComposeStateBitmap(Picture, UsedState);
  if (FocusShown() && Enabled()) DrawFocusCue(Picture->Canvas()->Handle());
}

void GsButton::DrawButton() {
  UpdateState();
  int used = gsRaised;
  TBitmap* source = FAppearance->GetStateBitmap(FState, used);
  // Looked up by the state actually used, not by FState, because that is the one that determined
  // bitmap and caption.
  TBitmap* picture = FPictures->Find(*this, used, source);
  if (picture == nullptr) {
    auto made = std::make_unique<TBitmap>();
    made->Assign(source);
    ComposeStateBitmap(made.get(), used);
    picture = FPictures->Keep(*this, used, source, std::move(made));
  }
  Canvas()->Draw(0, 0, picture);
  // Remembered for AppearanceChanged, which repaints only when this state's bitmap changes.
  FPaintedState = used;
  // Drawn on the canvas and not into the kept picture, so one picture serves with and without the
  // cue. DrawFocusRect inverts pixels, so a second pass over a kept picture would wipe the first
  // one out.
  if (FocusShown() && Enabled()) DrawFocusCue(Canvas()->Handle());
}

void GsButton::DrawFocusCue(HDC dc) {
  // Inside the rim and its inner light, clear of the caption; the skin's
  // rounded corners lie outside it.
  constexpr int kInset = 3;
  RECT r{kInset, kInset, Width() - kInset, Height() - kInset};
  // An 80 x 24 button gets the rectangle (3, 3, 77, 21); at 6 pixels or less in either direction
  // no room is left.
  if (r.right <= r.left || r.bottom <= r.top) return;
  // DrawFocusRect inverts through a pattern in the DC's text and background
  // colours: black and white, whatever the caption left there.
  const int saved = SaveDC(dc);
  SetTextColor(dc, RGB(0, 0, 0));
  SetBkColor(dc, RGB(255, 255, 255));
  DrawFocusRect(dc, &r);
  RestoreDC(dc, saved);
}

void GsButton::GetPreferredSize(int& AWidth, int& AHeight) {
  AWidth = FAppearance->Raised()->Width();
  AHeight = FAppearance->Raised()->Height();
}

TTextPainter* GsButton::GetCaptionPainter(int State) { return FTextEffect->GetStatePainter(State); }

// False means the size stays as it is: either there is no appearance yet, or the button already
// fits the raised bitmap and another resize would be pointless.
bool GsButton::CanAutoSize(int& NewWidth, int& NewHeight) {
  TBitmap* raised = FAppearance != nullptr ? FAppearance->Raised() : nullptr;
  if (raised == nullptr) return false;
  if (raised->Width() == Width() && raised->Height() == Height()) return false;
  NewWidth = raised->Width();
  NewHeight = raised->Height();
  return true;
}

void GsButton::Paint() {
  // Nothing to draw with once the button is being taken apart.
  if (FAppearance == nullptr || FTextEffect == nullptr) return;
  DrawButton();
}

void GsButton::Click() {
  // Set before the inherited Click, so the click handler can still replace the result. Nothing of
  // the button is used after that call, since the handler may free it.
  if (TForm* form = GetParentForm(this)) form->SetModalResult(FModalResult);
  GsCustomButton::Click();
}

void GsButton::CaptionFontChanged(TObject*) {
  // The button's font feeds the raised effect only. States already created keep their fonts; those
  // created later copy this one.
  if (FTextEffect != nullptr) FTextEffect->Raised()->SetFont(Font());
}

}  // namespace gs
