/*
 * Builds the skin's buttons, pictures and labels on a window and gives them one shared font and
 * set of colours. Buttons and pictures go through the same loader choice, plain or adjusted, and
 * reach the caller's slot before any file is opened, so a failing load cannot lose them. Labels
 * need no file and are returned hidden.
 */
#include "support/CommonFuncHelper.h"

#include "gui/controls/GsButton.h"
#include "gui/controls/GsImage.h"
#include "support/PngReader.h"

#include <cstdint>

namespace {

// The skin's style.
constexpr wchar_t kFontName[] = L"Verdana";
constexpr int kFontHeight = 15;
// The caption colours are greys with three equal bytes, so channel order plays no part; a tinted
// colour would have to follow TColor's order.
constexpr TColor kCaptionColor = 0xD2D2D2;   // light grey on the normal face
constexpr TColor kHighlightColor = 0xFFFFFF;  // white when hovered or pressed
constexpr TColor kDisabledColor = 0x474747;   // dark grey when unavailable
constexpr uint8_t kHoveredGlowOpacity = 160;

void LoadPicture(const String& Path, TBitmap* Bitmap, bool Adjusted) {
  if (Adjusted)
    LoadAdjustedPngFile(Path, Bitmap);
  else
    LoadPngFile(Path, Bitmap);
}

}  // namespace

CommonFuncHelper* CommonFuncHelper::GetInstance() {
  // A local static is initialised once even when threads race to the first call; holding a pointer
  // means no destructor runs at exit.
  static CommonFuncHelper* instance = new CommonFuncHelper;
  return instance;
}

// The 4 in the parameter is not enforced by the language, as the array arrives as a pointer: the
// caller must supply four strings, empty ones included.
void CommonFuncHelper::CreateButton(TWinControl* Owner, TBitmap* Background, gs::GsButton** Button, int Left,
                                    int Top, const String ImagePaths[4], const wchar_t* Caption,
                                    const wchar_t* Hint, bool Adjusted) {
  auto* button = new gs::GsButton(Owner);
  button->SetParent(Owner);
  // The caller holds the button from here on, even if a picture fails below.
  *Button = button;
  button->SetLeft(Left);
  button->SetTop(Top);

  // Normal, pressed, mouse over, unavailable: the first four states, in order.
  gs::GsButtonAppearance* appearance = button->Appearance();
  TBitmap* const states[4] = {appearance->Raised(), appearance->Sunken(), appearance->Hovered(),
                              appearance->Disabled()};
  // The index ties path to state, so ImagePaths[2] fills Hovered; changing the order of either
  // array alone would swap faces.
  for (int i = 0; i < 4; ++i) {
    if (!ImagePaths[i].empty()) LoadPicture(ImagePaths[i], states[i], Adjusted);
  }
  // Read only after the loads, since the size comes from the Raised picture: a Raised of 80 x 24
  // with a Hovered of 90 x 30 gives a button of 80 x 24.
  button->SetWidth(appearance->Raised()->Width());
  button->SetHeight(appearance->Raised()->Height());

  // The button's font is the Raised caption's; the other states are copied
  // from Raised when first read, so they are adjusted after it.
  button->Font()->SetName(kFontName);
  button->Font()->SetHeight(kFontHeight);
  button->Font()->SetColor(kCaptionColor);
  button->SetInputBkgnd(Background);

  gs::GsButtonOuterGlowTextEffect* effect = button->TextEffect();
  TFont* hovered = effect->Hovered()->Font();
  hovered->SetColor(kHighlightColor);
  hovered->SetStyle(fsBold);
  hovered->SetHeight(kFontHeight);
  effect->Disabled()->Font()->SetColor(kDisabledColor);
  effect->Hovered()->SetOpacity(kHoveredGlowOpacity);
  effect->Hovered()->SetRadius(0);
  TFont* sunken = effect->Sunken()->Font();
  sunken->SetColor(kHighlightColor);
  sunken->SetStyle(fsBold);
  // Shifts the pressed caption by one to the right and down, so that it seems to move with the
  // button.
  effect->Sunken()->SetOffsetX(1);
  effect->Sunken()->SetOffsetY(1);

  if (Caption != nullptr) button->SetCaption(Caption);
  if (Hint != nullptr) {
    button->SetHint(Hint);
    button->SetShowHint(true);
  }
  button->SetVisible(true);
}

void CommonFuncHelper::CreateImage(TWinControl* Owner, gs::GsImage** Image, const wchar_t* Path, int Left,
                                   int Top, bool Adjusted) {
  auto* image = new gs::GsImage(Owner);
  *Image = image;
  image->SetParent(Owner);
  image->SetLeft(Left);
  image->SetTop(Top);
  image->Picture()->Bitmap()->SetPixelFormat(pf32bit);
  image->SetAlphaChannel(true);
  image->SetAlphaBlend(true);
  image->SetAutoSize(true);
  // Loaded last, so if the file cannot be opened the image is already parented, placed and set up
  // for alpha, merely without its picture.
  if (Path != nullptr) LoadPicture(Path, image->Picture()->Bitmap(), Adjusted);
}

TLabel* CommonFuncHelper::CreateLabel(TWinControl* Owner) {
  auto* label = new TLabel(Owner);
  label->Font()->SetName(kFontName);
  label->SetTransparent(true);
  label->SetAutoSize(true);
  // Hidden before it gets its parent, so the label never shows up unplaced or without text.
  label->SetVisible(false);
  label->SetAlignment(taLeftJustify);
  label->Font()->SetHeight(kFontHeight);
  label->Font()->SetColor(kCaptionColor);
  label->SetWidth(100);
  label->SetHeight(15);
  label->SetParent(Owner);
  return label;
}
