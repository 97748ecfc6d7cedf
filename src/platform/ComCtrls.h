// Common controls.
//
// Class index:
//   TProgressBar   a real progress bar (msctls_progress32): Min, Max, Position
//   TRichEdit      here only a reader of text files: Lines with LoadFromFile, Text;
//                  it never makes a window and is never shown
#pragma once

#include "platform/Classes.h"
#include "platform/Controls.h"
#include "platform/Types.h"

#include <memory>

// ---------------------------------------------------------------------------
// A new bar is 150 x 16, from 0 to 100 at 0.
class TProgressBar : public TWinControl {
 public:
  explicit TProgressBar(TComponent* AOwner);
  String ClassName() const override { return L"TProgressBar"; }

  int Min() const { return FMin; }
  void SetMin(int Value);
  int Max() const { return FMax; }
  void SetMax(int Value);
  // Kept within Min..Max, as the bar itself keeps it.
  int Position() const { return FPosition; }
  void SetPosition(int Value);
  // clDefault leaves the bar in the system's colour. Visual styles (common
  // controls 6) draw the themed bar and ignore it.
  TColor BarColor() const { return FBarColor; }
  void SetBarColor(TColor Value);

  // A progress bar whose value is the position in per cent of the range ("45%").
  LONG AccessibleRole() const override;
  String AccessibleName() const override { return String(); }
  bool AccessibleValue(String& Value) const override;

 protected:
  void CreateParams(TCreateParams& Params) override;
  void InitializeWnd() override;

 private:
  int FMin = 0;
  int FMax = 100;
  int FPosition = 0;
  TColor FBarColor = clDefault;
};

// ---------------------------------------------------------------------------
// Used only to read text files: the lines come from TStrings::LoadFromFile
// (byte-order-mark aware, else the ANSI code page). Hidden from the start.
class TRichEdit : public TControl {
 public:
  explicit TRichEdit(TComponent* AOwner);
  ~TRichEdit() override;
  String ClassName() const override { return L"TRichEdit"; }

  TStrings* Lines() const { return FLines.get(); }
  // The lines as one text, each followed by CR LF.
  String Text() const { return FLines->Text(); }
  void SetText(const String& Value) { FLines->SetText(Value); }

 private:
  std::unique_ptr<TStringList> FLines;
};
