// Standard controls.
//
// Class index:
//   TLabel   a windowless text: auto-sized to its text by default, optionally
//            word-wrapped and transparent, aligned within its bounds
//   TEdit    a real EDIT window holding one line of text
#pragma once

#include "platform/Controls.h"
#include "platform/Types.h"

// ---------------------------------------------------------------------------
// A new label is 65 x 17, AutoSize on, left-aligned, top layout, no word
// wrap, not transparent (it fills its bounds with Color before the text).
//
// With AutoSize on, the label takes the size of its text, measured with its
// font, whenever the text, the font, WordWrap or AutoSize changes; a size
// set in between stays until the next such change (so a label can be given
// a box first and its text after). A right-justified label keeps its right
// edge when it resizes.
class TLabel : public TGraphicControl {
 public:
  explicit TLabel(TComponent* AOwner);
  String ClassName() const override { return L"TLabel"; }

  void SetAutoSize(bool Value) override;
  TAlignment Alignment() const { return FAlignment; }
  void SetAlignment(TAlignment Value);
  TTextLayout Layout() const { return FLayout; }
  void SetLayout(TTextLayout Value);
  // Lines break at word ends to fit the width; with AutoSize the label keeps
  // its width and its height follows the lines.
  bool WordWrap() const { return FWordWrap; }
  void SetWordWrap(bool Value);
  // A transparent label draws only its text over what its parent painted.
  bool Transparent() const { return FTransparent; }
  void SetTransparent(bool Value);
  // '&' marks an accelerator (underlines the next character) while true.
  bool ShowAccelChar() const { return FShowAccelChar; }
  void SetShowAccelChar(bool Value);

  // Static text named by its text as drawn (without the '&' accelerator marks).
  LONG AccessibleRole() const override;
  String AccessibleName() const override;

 protected:
  // Sizes the label to its text (AutoSize): one line per line break, or with
  // WordWrap the height of the lines that fit the current width (the width
  // stays). An empty text measures as one blank, so an empty label keeps the
  // height of a line.
  void AdjustBounds();
  void Paint() override;
  void FontChanged() override;
  void TextChanged() override;

 private:
  UINT TextFlags() const;

  TAlignment FAlignment = taLeftJustify;
  TTextLayout FLayout = tlTop;
  bool FWordWrap = false;
  bool FTransparent = false;
  bool FShowAccelChar = true;
};

// ---------------------------------------------------------------------------
// A new edit box is 121 x 21 with a sunken edge, in clWindow.
class TEdit : public TWinControl {
 public:
  explicit TEdit(TComponent* AOwner);
  String ClassName() const override { return L"TEdit"; }

  // What the box holds now (including what the user typed).
  String Text() const;
  void SetText(const String& Value);

  // Editable text whose value is what the box holds.
  LONG AccessibleRole() const override;
  String AccessibleName() const override { return String(); }
  bool AccessibleValue(String& Value) const override;

 protected:
  void CreateParams(TCreateParams& Params) override;
};
