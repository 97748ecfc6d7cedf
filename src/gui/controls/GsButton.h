// The skinned push button module of namespace gs.
//
// Class index:
//   GsCtrlState                   the six button states (gsRaised .. gsActive)
//   GsTextMargins                 insets of a caption rectangle
//   GsTextRadiationEffect         font, offset and glow values of one caption style
//   GsCtrlTextEffect              per-state caption effects (abstract)
//   GsButtonOuterGlowTextEffect   one GsTextRadiationEffect per state, made from Raised
//   GsCtrlAppearance              per-state bitmaps (abstract)
//   GsButtonAppearance            six state bitmaps with their substitute chain
//   GsOuterGlowTextEffectPainter  the text painter that applies an effect's font
//                                 and offset and forwards to its glow painter
//   GsCustomControl               windowed control base: hover, press and key
//                                 flags with immediate repaints, hover repeat
//   GsCustomButton                state bitmap over the window background, caption
//                                 layout (abstract: size and painter), clicks from
//                                 Space, Enter and (for the Cancel button) Esc
//   GsButton                      the skinned push button with ModalResult
#pragma once

#include "gui/Painter/TextPainter.h"
#include "platform/Classes.h"
#include "platform/Controls.h"
#include "platform/Graphics.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace gs {

// ===========================================================================
// Button property objects
// ===========================================================================

enum GsCtrlState { gsRaised = 0, gsSunken = 1, gsHovered = 2, gsDisabled = 3, gsFocused = 4, gsActive = 5 };
inline constexpr int GsCtrlStateCount = 6;

// ---------------------------------------------------------------------------
// Insets of the caption rectangle. Every write reports, even of an equal value.
class GsTextMargins : public TPersistent {
 public:
  GsTextMargins() = default;
  String ClassName() const override { return L"GsTextMargins"; }

  int Left() const { return FLeft; }
  void SetLeft(int Value);
  int Right() const { return FRight; }
  void SetRight(int Value);
  int Top() const { return FTop; }
  void SetTop(int Value);
  int Bottom() const { return FBottom; }
  void SetBottom(int Value);

  const TNotifyEvent& OnChange() const { return FOnChange; }
  void SetOnChange(TNotifyEvent Value) { FOnChange = std::move(Value); }

  // Into another GsTextMargins: the four values, then one change notice there.
  void AssignTo(TPersistent* Dest) override;

 protected:
  void Changed();

 private:
  int FLeft = 0;
  int FRight = 0;
  int FTop = 0;
  int FBottom = 0;
  TNotifyEvent FOnChange;
};

class GsOuterGlowTextEffectPainter;

// ---------------------------------------------------------------------------
// One glowing caption style: the caption's font and displacement, and the glow
// values, which live in the effect's own TOuterGlowTextPainter so that it
// always draws with the current ones. Setters report only real changes.
class GsTextRadiationEffect : public TPersistent {
 public:
  explicit GsTextRadiationEffect(TNotifyEvent OnChange = nullptr);
  ~GsTextRadiationEffect() override;
  String ClassName() const override { return L"GsTextRadiationEffect"; }

  uint8_t Opacity() const;
  void SetOpacity(uint8_t Value);
  uint32_t Radius() const;
  void SetRadius(uint32_t Value);
  uint8_t Spread() const;
  void SetSpread(uint8_t Value);
  TColor Color() const;
  void SetColor(TColor Value);
  int32_t RadiationX() const;
  void SetRadiationX(int32_t Value);
  int32_t RadiationY() const;
  void SetRadiationY(int32_t Value);
  int32_t OffsetX() const { return FOffsetX; }
  void SetOffsetX(int32_t Value);
  int32_t OffsetY() const { return FOffsetY; }
  void SetOffsetY(int32_t Value);
  // The effect's own font. Writing copies the attributes of another font and
  // reports; edits made on the returned object are not reported.
  TFont* Font() const { return FFont; }
  void SetFont(TFont* Value);

  const TNotifyEvent& OnChange() const { return FOnChange; }
  void SetOnChange(TNotifyEvent Value) { FOnChange = std::move(Value); }

  // Fires OnChange with the effect as Sender.
  void Changed();
  // The adapter that draws captions in this style.
  TTextPainter* GetPainter() const;
  // The painter that holds the glow values.
  TOuterGlowTextPainter* GetGlowPainter() const { return GlowPainter; }

  // Into another GsTextRadiationEffect: every value and the font attributes,
  // then one change notice there.
  void AssignTo(TPersistent* Dest) override;

 private:
  int32_t FOffsetX = 0;
  int32_t FOffsetY = 0;
  TFont* FFont = nullptr;                               // owned
  TOuterGlowTextPainter* GlowPainter = nullptr;         // owned, disposed of with Release
  GsOuterGlowTextEffectPainter* EffectPainter = nullptr;  // owned, bound to this effect
  TNotifyEvent FOnChange;
};

// ---------------------------------------------------------------------------
class GsCtrlTextEffect : public TPersistent {
 public:
  String ClassName() const override { return L"GsCtrlTextEffect"; }
  // The painter for captions drawn in State.
  virtual TTextPainter* GetStatePainter(int State) = 0;

  const TNotifyEvent& OnChange() const { return FOnChange; }
  void SetOnChange(TNotifyEvent Value) { FOnChange = std::move(Value); }

 protected:
  TNotifyEvent FOnChange;
};

// Raised exists from the start; every other state's effect is made at its
// first read from Raised as it is then, and is a separate copy from then on.
class GsButtonOuterGlowTextEffect : public GsCtrlTextEffect {
 public:
  GsButtonOuterGlowTextEffect();
  ~GsButtonOuterGlowTextEffect() override;
  String ClassName() const override { return L"GsButtonOuterGlowTextEffect"; }

  GsTextRadiationEffect* Raised() const { return FRaised; }
  void SetRaised(GsTextRadiationEffect* Value);
  // Sunken: Raised's font, offset (2, 2), default glow values.
  GsTextRadiationEffect* Sunken();
  void SetSunken(GsTextRadiationEffect* Value);
  // Hovered, Focused, Active: a copy of Raised.
  GsTextRadiationEffect* Hovered();
  void SetHovered(GsTextRadiationEffect* Value);
  // Disabled: a copy of Raised with the font colour clGrayText.
  GsTextRadiationEffect* Disabled();
  void SetDisabled(GsTextRadiationEffect* Value);
  GsTextRadiationEffect* Focused();
  void SetFocused(GsTextRadiationEffect* Value);
  GsTextRadiationEffect* Active();
  void SetActive(GsTextRadiationEffect* Value);

  // The effect of a state 0..5, made on demand; other values give Raised.
  GsTextRadiationEffect* StateEffect(int State);

  // States 1..5 give their effect's painter; 0 and any other value Raised's.
  TTextPainter* GetStatePainter(int State) override;

  // Into another GsButtonOuterGlowTextEffect: state by state, Raised first,
  // each side's effect made on demand.
  void AssignTo(TPersistent* Dest) override;

 protected:
  // Forwards a state effect's change as a change of this object.
  void EffectChanged(TObject* Sender);

 private:
  GsTextRadiationEffect* NewEffect();
  // Copies Value into the state's effect; a null Value raises the assignment error.
  void WriteState(int State, GsTextRadiationEffect* Value);
  GsTextRadiationEffect*& Slot(int State);

  GsTextRadiationEffect* FRaised = nullptr;
  GsTextRadiationEffect* FSunken = nullptr;
  GsTextRadiationEffect* FHovered = nullptr;
  GsTextRadiationEffect* FDisabled = nullptr;
  GsTextRadiationEffect* FFocused = nullptr;
  GsTextRadiationEffect* FActive = nullptr;
};

// ---------------------------------------------------------------------------
// Sender is the appearance, State the index of the bitmap that changed.
using GsAppearanceChangeEvent = std::function<void(TObject* Sender, int State)>;

class GsCtrlAppearance : public TPersistent {
 public:
  String ClassName() const override { return L"GsCtrlAppearance"; }
  // The bitmap to paint for State; UsedState tells whose bitmap it is.
  virtual TBitmap* GetStateBitmap(int State, int& UsedState) = 0;
};

// Six owned bitmaps indexed by GsCtrlState. Pictures may be loaded straight
// into the returned bitmaps; each change is reported with its state.
class GsButtonAppearance : public GsCtrlAppearance {
 public:
  explicit GsButtonAppearance(GsAppearanceChangeEvent OnChange = nullptr);
  ~GsButtonAppearance() override;
  String ClassName() const override { return L"GsButtonAppearance"; }

  TBitmap* Raised() const { return FBitmaps[gsRaised]; }
  void SetRaised(TBitmap* Value) { SetStateBitmap(gsRaised, Value); }
  TBitmap* Sunken() const { return FBitmaps[gsSunken]; }
  void SetSunken(TBitmap* Value) { SetStateBitmap(gsSunken, Value); }
  TBitmap* Hovered() const { return FBitmaps[gsHovered]; }
  void SetHovered(TBitmap* Value) { SetStateBitmap(gsHovered, Value); }
  TBitmap* Disabled() const { return FBitmaps[gsDisabled]; }
  void SetDisabled(TBitmap* Value) { SetStateBitmap(gsDisabled, Value); }
  TBitmap* Focused() const { return FBitmaps[gsFocused]; }
  void SetFocused(TBitmap* Value) { SetStateBitmap(gsFocused, Value); }
  TBitmap* Active() const { return FBitmaps[gsActive]; }
  void SetActive(TBitmap* Value) { SetStateBitmap(gsActive, Value); }

  // The state's bitmap copies Value (null empties it), then the state is
  // reported; the copy has already reported it once through the bitmap.
  void SetStateBitmap(int State, TBitmap* Value);

  // Out-of-range states count as Raised. An empty bitmap is replaced:
  // Sunken, Focused, Active by Hovered's choice; Hovered, Disabled by Raised.
  // When Raised is empty too, the empty Raised bitmap is the answer.
  TBitmap* GetStateBitmap(int State, int& UsedState) override;

  const GsAppearanceChangeEvent& OnChange() const { return FOnChange; }
  void SetOnChange(GsAppearanceChangeEvent Value) { FOnChange = std::move(Value); }

  // Into another GsButtonAppearance: its six bitmaps copy these.
  void AssignTo(TPersistent* Dest) override;

 protected:
  void BitmapChanged(TObject* Sender);

 private:
  TBitmap* FBitmaps[GsCtrlStateCount] = {};
  GsAppearanceChangeEvent FOnChange;
};

// ===========================================================================
// Effect painter adapter
// ===========================================================================

// Applies its effect's font (and, on bitmap targets, its offset) and forwards
// to the effect's TOuterGlowTextPainter, which holds the glow values. Owned by
// its effect and deleted through the virtual destructor; Release does nothing.
class GsOuterGlowTextEffectPainter : public TTextPainter {
 public:
  explicit GsOuterGlowTextEffectPainter(GsTextRadiationEffect* AEffect) : Effect(AEffect) {}

  // Canvas targets: the effect's font, no offset.
  void DrawText(TCanvas* Canvas, const char* Text, const TRect* Rect, UINT Format,
                BOOL Layered) override;
  void DrawText(TCanvas* Canvas, const wchar_t* Text, const TRect* Rect, UINT Format,
                BOOL Layered) override;
  // Bitmap targets: with an offset the drawing moves by (OffsetX, OffsetY) on
  // a copy of the bitmap, and only the caller's rectangle comes back, so the
  // bitmap keeps its own font and format. Without one the bitmap is drawn on
  // directly and keeps the effect's font.
  void DrawText(TBitmap* Bitmap, const char* Text, const TRect* Rect, UINT Format,
                BOOL Layered) override;
  void DrawText(TBitmap* Bitmap, const wchar_t* Text, const TRect* Rect, UINT Format,
                BOOL Layered) override;
  // Measured in the effect's font; offsets do not change the measurement.
  int32_t CalcRect(TCanvas* Canvas, const char* Text, TRect* Rect, UINT Format) override;
  int32_t CalcRect(TCanvas* Canvas, const wchar_t* Text, TRect* Rect, UINT Format) override;

  GsTextRadiationEffect* const Effect;  // not owned, never null

 private:
  template <class Char>
  void DrawOnBitmap(TBitmap* Bitmap, const Char* Text, const TRect* Rect, UINT Format,
                    BOOL Layered);
};

// ===========================================================================
// Buttons
// ===========================================================================

// ---------------------------------------------------------------------------
// The base of the skinned windowed controls. It keeps three interaction flags
// (pointer over the control, left button held on it, Space or Enter held
// while it has the keyboard) and draws itself through Paint at once whenever
// one of them or the focus changes; losing the mouse capture and SetEnabled
// repaint later through Invalidate. The background is never erased, so a
// descendant's Paint covers the whole client area. The focus counts for the
// look only while the window shows keyboard cues (FocusShown): with the
// mouse alone the control looks as if nothing had the focus.
class GsCustomControl : public TCustomControl {
 public:
  explicit GsCustomControl(TComponent* AOwner);
  ~GsCustomControl() override;
  String ClassName() const override { return L"GsCustomControl"; }

  // Base behaviour first, then a repaint later.
  void SetEnabled(bool Value) override;
  // The hover and leave notices; every other message goes the usual way.
  void Dispatch(void* Message) override;

 protected:
  // Hover detection asks only this; a descendant may narrow the sensitive area.
  virtual bool IsPointInControl(int X, int Y);
  // Arms one leave notice and, with Repeated, one hover notice.
  void StartMouseTracking();

  // Swallows WM_ERASEBKGND; WM_CAPTURECHANGED ends a press.
  void WndProc(TMessage& Message) override;
  void MouseMove(TShiftState Shift, int X, int Y) override;
  void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) override;
  void MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) override;
  void KeyDown(WORD& Key, TShiftState Shift) override;
  void KeyUp(WORD& Key, TShiftState Shift) override;
  void DoEnter() override;
  // Also ends a key press: the key's release goes to the next control.
  void DoExit() override;
  // The focused control redraws when the focus starts or stops showing.
  void UIStateChanged() override;

  // The pointer left the window: hover ends and OnMouseLeave fires.
  void WMMouseLeave(TMessage& Message);
  // The pointer rested on the window (only asked for with Repeated): a held
  // button goes down again, and the next hover notice is armed.
  void WMMouseHover(TMessage& Message);

  bool FRepeated = false;
  TNotifyEvent FOnMouseEnter;
  TNotifyEvent FOnMouseLeave;
  bool FMouseInControl = false;
  bool FKeyPressed = false;
  bool FMousePressed = false;
  TBitmap* FInputBkgnd = nullptr;  // borrowed: the window's background, never freed here

  // Focused(), as the focus messages told it. Asking the system costs a
  // round trip to the Wine server (about 100 us) on every paint.
  bool HasFocus() const { return FHasFocus; }
  // The control has the focus and its window shows it (the keyboard was
  // used: no UISF_HIDEFOCUS).
  bool FocusShown() const { return FHasFocus && (UIState() & UISF_HIDEFOCUS) == 0; }

 private:
  // Draws the new look now, on the window itself.
  void PaintAtOnce();

  bool FHasFocus = false;
};

// ---------------------------------------------------------------------------
// A push button drawn from a state bitmap, laid over the slice of the window
// background under it, with its caption drawn by the state's text painter.
// The descendant says how large the button wants to be and which painter
// draws a state's caption.
class GsCustomButton : public GsCustomControl {
 public:
  explicit GsCustomButton(TComponent* AOwner);
  ~GsCustomButton() override;
  String ClassName() const override { return L"GsCustomButton"; }

  // With Repeated, a button held still under the pointer goes down again
  // once per system hover delay.
  bool Repeated() const { return FRepeated; }
  void SetRepeated(bool Value) { FRepeated = Value; }
  const TNotifyEvent& OnMouseEnter() const { return FOnMouseEnter; }
  void SetOnMouseEnter(TNotifyEvent Value) { FOnMouseEnter = std::move(Value); }
  const TNotifyEvent& OnMouseLeave() const { return FOnMouseLeave; }
  void SetOnMouseLeave(TNotifyEvent Value) { FOnMouseLeave = std::move(Value); }
  // The window's background bitmap (not owned, not copied); a 32-bit state
  // bitmap is blended over the part of it under the button. Repaints at once.
  TBitmap* InputBkgnd() const { return FInputBkgnd; }
  void SetInputBkgnd(TBitmap* Value);

  bool WordWrap() const { return FWordWrap; }
  virtual void SetWordWrap(bool Value);
  TAlignment Alignment() const { return FAlignment; }
  virtual void SetAlignment(TAlignment Value);
  TTextLayout Layout() const { return FLayout; }
  virtual void SetLayout(TTextLayout Value);
  // Edited in place; read at every paint, so a change shows at the next one.
  GsTextMargins* TextMargins() const { return FTextMargins; }
  void SetTextMargins(GsTextMargins* Value) { FTextMargins->Assign(Value); }

  // While true, Esc anywhere in the form clicks the button when it is shown
  // and enabled (the dialog's Cancel button).
  bool Cancel() const { return FCancel; }
  void SetCancel(bool Value) { FCancel = Value; }

  // A push button named by its caption; its default action clicks it, as a
  // mouse click and a key do.
  LONG AccessibleRole() const override;
  String AccessibleDefaultAction() const override;
  void DoAccessibleDefaultAction() override;

  // The client rectangle less the text margins.
  TRect GetTextRect() const;
  // DT_ flags of Alignment, Layout and WordWrap; a single-line caption is
  // always centred vertically, whatever Layout says.
  UINT GetTextFormat() const;

 protected:
  virtual void GetPreferredSize(int& AWidth, int& AHeight) = 0;
  // Draws the caption into the state bitmap; a word-wrapped caption that is
  // not at the top is measured and moved down, as DrawText moves only
  // single lines.
  virtual void DrawCaption(TBitmap* Bitmap, int State);
  virtual TTextPainter* GetCaptionPainter(int State) = 0;

  // Lays a 32-bit Bitmap over the background under the button (the bitmap
  // ends 24-bit, of the button's size), draws the caption, and puts the
  // result on the canvas in one piece.
  void DrawStateBitmap(TBitmap* Bitmap, int State);
  // The same picture as DrawStateBitmap, left in Bitmap and not drawn.
  void ComposeStateBitmap(TBitmap* Bitmap, int State);
  // A new Raised bitmap resizes the button at once, AutoSize or not; a change
  // to the bitmap on screen repaints it.
  void AppearanceChanged(TObject* Sender, int State);
  // Releasing the Space or Enter that went down on the enabled button clicks
  // it, as releasing the left button over it does.
  void KeyUp(WORD& Key, TShiftState Shift) override;
  // Esc for the Cancel button (CM_DIALOGKEY).
  void Dispatch(void* Message) override;

  int FPaintedState = -1;  // the state whose bitmap is on screen; -1: none yet
  bool FWordWrap = false;
  TAlignment FAlignment = taCenter;
  TTextLayout FLayout = tlCenter;
  GsTextMargins* FTextMargins = nullptr;  // owned
  bool FCancel = false;
};

class GsStatePictures;

// ---------------------------------------------------------------------------
// The skinned push button: six state bitmaps (Appearance), six caption
// styles (TextEffect), sized to its Raised bitmap, and a click that hands
// ModalResult to its form.
//
// Its Font is only the source of the Raised caption font: every change is
// copied into TextEffect's Raised effect (and repaints nothing by itself).
// The other states' effects are copied from Raised when first read, so a
// creator sets Font first and adjusts the other states after.
//
// A composed picture (state bitmap over the background, caption drawn) is
// kept per state together with everything it was made from; a paint whose
// inputs all match puts the kept picture on screen with one copy. The inputs
// are compared, not trusted to report: fonts and pixels may be edited in
// place without any notice.
class GsButton : public GsCustomButton {
 public:
  explicit GsButton(TComponent* AOwner);
  ~GsButton() override;
  String ClassName() const override { return L"GsButton"; }

  TModalResult ModalResult() const { return FModalResult; }
  void SetModalResult(TModalResult Value) { FModalResult = Value; }
  // Both edited in place; writing copies into the button's own object.
  GsButtonAppearance* Appearance() const { return FAppearance; }
  void SetAppearance(GsButtonAppearance* Value) { FAppearance->Assign(Value); }
  GsButtonOuterGlowTextEffect* TextEffect() const { return FTextEffect; }
  void SetTextEffect(GsButtonOuterGlowTextEffect* Value) { FTextEffect->Assign(Value); }

 protected:
  // The state from the flags, focus and enabled state; first match wins:
  // disabled, Space/Enter held (Sunken: a key press looks like a press),
  // focus shown and hovered (Active), focus shown, pointer away (Raised),
  // left button held, hovered.
  virtual void UpdateState();
  // Paints a copy of the state's bitmap (or its substitute) with the caption
  // of the state actually painted; from the kept picture when nothing that
  // makes it has changed. While the focus shows, a dotted rectangle inside
  // the rim marks it (drawn on the screen, not into the kept picture).
  virtual void DrawButton();
  // Composes the current state's picture into Picture (the focus cue
  // included) without keeping or drawing it; UsedState is the state whose
  // bitmap and caption it shows.
  void ComposeButton(TBitmap* Picture, int& UsedState);
  // The dotted focus rectangle over the picture drawn on DC.
  void DrawFocusCue(HDC dc);

  void GetPreferredSize(int& AWidth, int& AHeight) override;
  TTextPainter* GetCaptionPainter(int State) override;
  // Answers the Raised bitmap's size unless the button has it already.
  bool CanAutoSize(int& NewWidth, int& NewHeight) override;
  void Paint() override;
  // The form that holds the button takes its ModalResult (0 included).
  void Click() override;
  void CaptionFontChanged(TObject* Sender);

  TModalResult FModalResult = 0;
  GsButtonAppearance* FAppearance = nullptr;  // owned
  int FState = gsRaised;
  GsButtonOuterGlowTextEffect* FTextEffect = nullptr;  // owned

 private:
  friend class GsStatePictures;
  std::unique_ptr<GsStatePictures> FPictures;  // the kept pictures, one per state
};

}  // namespace gs
