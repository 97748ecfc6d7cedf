// The picture control of namespace gs.
//
// Class index:
//   GsImage   a windowless picture: blended with its per-pixel alpha (and an
//             optional constant opacity) over what the parent painted, or
//             stretched over its bounds like a plain image
#pragma once

#include "platform/Controls.h"
#include "platform/Graphics.h"

#include <cstdint>

namespace gs {

// Logos and decorations on the window's background. With AlphaChannel and a
// 32-bit bitmap the picture sits at the top-left corner, unscaled and cut at
// the control's edges, blended with weight AlphaValue/255 * alpha/255 (the
// AlphaValue part only with AlphaBlend). Otherwise it is stretched over the
// whole control and any alpha byte is ignored. Only bitmaps are shown: a
// picture holding another kind of graphic is replaced by an empty bitmap
// when painted.
class GsImage : public TGraphicControl {
 public:
  explicit GsImage(TComponent* AOwner);
  ~GsImage() override;
  String ClassName() const override { return L"GsImage"; }

  // The control's own picture; writing copies Value into it. Pictures may be
  // loaded straight into Picture()->Bitmap().
  TPicture* Picture() const { return FPicture; }
  void SetPicture(TPicture* Value) { FPicture->Assign(Value); }
  bool AlphaChannel() const { return FAlphaChannel; }
  void SetAlphaChannel(bool Value);
  bool AlphaBlend() const { return FAlphaBlend; }
  void SetAlphaBlend(bool Value);
  // 0 invisible .. 255 as the picture's own alpha; used only with AlphaBlend.
  uint8_t AlphaValue() const { return FAlphaValue; }
  void SetAlphaValue(uint8_t Value);

 protected:
  // Takes the picture's size along the edges Align leaves free.
  bool CanAutoSize(int& NewWidth, int& NewHeight) override;
  void Paint() override;
  // Resizes to the picture under AutoSize, then repaints later.
  void PictureChanged(TObject* Sender);

 private:
  TPicture* FPicture = nullptr;  // owned
  bool FAlphaChannel = false;
  bool FAlphaBlend = false;
  uint8_t FAlphaValue = 255;
};

}  // namespace gs
