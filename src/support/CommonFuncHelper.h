// The factory of the skin's widgets.
//
// Class index:
//   CommonFuncHelper   makes skinned buttons, alpha pictures and transparent
//                      labels in the skin's one style; one per process
#pragma once

#include "platform/Controls.h"
#include "platform/Graphics.h"
#include "platform/StdCtrls.h"
#include "platform/Types.h"

namespace gs {
class GsButton;
class GsImage;
}  // namespace gs

// Every widget it makes is owned by, and a child of, the window it is given;
// the window frees it. Pictures are loaded through LoadPngFile, or through
// LoadAdjustedPngFile when asked for adjusted ones. Nothing is caught: a
// picture file that cannot be opened raises EFOpenError from the loader,
// after the new widget already sits in the caller's slot, placed, with the
// steps after the failing load left undone.
class CommonFuncHelper {
 public:
  // The one instance, made on the first call and never destroyed.
  static CommonFuncHelper* GetInstance();

  CommonFuncHelper(const CommonFuncHelper&) = delete;
  CommonFuncHelper& operator=(const CommonFuncHelper&) = delete;

  // A skinned button at (Left, Top) of Owner, stored in *Button as soon as it
  // has its parent. ImagePaths holds four paths in the order normal, pressed,
  // mouse over, unavailable (the Raised, Sunken, Hovered and Disabled
  // bitmaps); an empty path leaves that bitmap as it is. The button takes the
  // size of its Raised bitmap and blends over Background (not owned). Caption
  // and Hint are set only when not null; a hint, even "", switches ShowHint on.
  void CreateButton(TWinControl* Owner, TBitmap* Background, gs::GsButton** Button, int Left, int Top,
                    const String ImagePaths[4], const wchar_t* Caption, const wchar_t* Hint, bool Adjusted);

  // A picture at (Left, Top) of Owner, stored in *Image at once: a 32-bit
  // bitmap drawn with its alpha, sized to the picture. A null Path leaves the
  // picture empty.
  void CreateImage(TWinControl* Owner, gs::GsImage** Image, const wchar_t* Path, int Left, int Top,
                   bool Adjusted);

  // A hidden, transparent, auto-sized, left-aligned label of 100 x 15 in the
  // skin's font, for its caller to place, fill and show.
  TLabel* CreateLabel(TWinControl* Owner);

 private:
  CommonFuncHelper() = default;
};
