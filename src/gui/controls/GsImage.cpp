/*
 * Shows a picture in a windowless control. Change reports from the owned picture and from the
 * alpha setters meet in PictureChanged, which fits the bounds under AutoSize and invalidates.
 * Paint keeps no drawing state: it chooses between blending and stretching afresh from the flags
 * and the bitmap's current format.
 */
#include "gui/controls/GsImage.h"

#include "gui/graphics/image.h"

namespace gs {

GsImage::GsImage(TComponent* AOwner) : TGraphicControl(AOwner) {
  FPicture = new TPicture;
  FPicture->SetOnChange([this](TObject* Sender) { PictureChanged(Sender); });
}

GsImage::~GsImage() {
  // No change report may reach a control that is going away.
  FPicture->SetOnChange(nullptr);
  delete FPicture;
  FPicture = nullptr;
}

void GsImage::SetAlphaChannel(bool Value) {
  if (Value == FAlphaChannel) return;
  FAlphaChannel = Value;
  PictureChanged(this);
}

void GsImage::SetAlphaBlend(bool Value) {
  if (Value == FAlphaBlend) return;
  FAlphaBlend = Value;
  PictureChanged(this);
}

void GsImage::SetAlphaValue(uint8_t Value) {
  if (Value == FAlphaValue) return;
  FAlphaValue = Value;
  // Without AlphaBlend the value is not drawn, so nothing on screen changes.
  if (FAlphaBlend) PictureChanged(this);
}

void GsImage::PictureChanged(TObject*) {
  // An empty picture keeps the old bounds, so clearing it does not collapse the control to 0 by 0.
  if (AutoSize() && FPicture->Width() > 0 && FPicture->Height() > 0)
    SetBounds(Left(), Top(), FPicture->Width(), FPicture->Height());
  Invalidate();
}

bool GsImage::CanAutoSize(int& NewWidth, int& NewHeight) {
  // While designing, an empty picture leaves both sizes as passed in, so the control stays visible
  // and selectable.
  if ((ComponentState() & csDesigning) && (FPicture->Width() <= 0 || FPicture->Height() <= 0)) return true;
  const TAlign align = Align();
  // With alTop, a 200x50 picture sets only NewHeight to 50; the width stays with the alignment.
  if (align == alNone || align == alLeft || align == alRight) NewWidth = FPicture->Width();
  if (align == alNone || align == alTop || align == alBottom) NewHeight = FPicture->Height();
  return true;
}

void GsImage::Paint() {
  if (Width() == 0 || Height() == 0) return;
  TBitmap* bitmap = FPicture->Bitmap();
  if (bitmap->Width() == 0 || bitmap->Height() == 0) return;
  const TRect area(0, 0, Width(), Height());
  if (FAlphaChannel && bitmap->PixelFormat() == pf32bit) {
    // Without FAlphaBlend a stored FAlphaValue of, say, 128 is ignored and 255 passed.
    const uint8_t opacity = FAlphaBlend ? FAlphaValue : 255;
    AlphaBlendCanvas(Canvas(), area, bitmap, Point(0, 0), opacity);
  } else {
    Canvas()->StretchDraw(area, bitmap);
  }
}

}  // namespace gs
