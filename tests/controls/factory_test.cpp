// The widget factory with the real skin pictures and Pixlode.dll beside the
// test program: the style it gives each widget, the order of its steps where
// the order shows (a file that cannot be opened escapes after the widget is
// already in the caller's slot), and null against empty texts.
#include "support/CommonFuncHelper.h"

#include "gui/controls/GsButton.h"
#include "gui/controls/GsImage.h"
#include "platform/Seams.h"
#include "support/PngReader.h"

#include "ControlTools.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <vector>

using namespace controltest;

namespace {

// The path is built by plain joining, so ToolFolder has to end in a separator and the relative
// part must not start with one.
String Skin(const wchar_t* relative) { return platform::seams::ToolFolder() + L"resource\\" + relative; }

// The four button pictures of the skin, in the factory's order.
struct ButtonFiles {
  // The index doubles as the state number: the style test compares the bitmap of state s with
  // paths[s], so slot 0 is Raised, 1 Sunken, 2 Hovered and 3 Disabled. Reordering the names here
  // breaks that match.
  String paths[4] = {Skin(L"button\\button_n.png"), Skin(L"button\\button_d.png"), Skin(L"button\\button_o.png"),
                     Skin(L"button\\button_un.png")};
};

// The size the loader gives a picture on its own.
TRect PictureSize(const String& path) {
  // Expected sizes are read from the files through the loader, so a redrawn skin picture needs no
  // new numbers in the tests.
  TBitmap bmp;
  LoadPngFile(path, &bmp);
  return Rect(0, 0, bmp.Width(), bmp.Height());
}

class FactoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    form = SharedForm();
    background = SolidBitmap(300, 200, clGray, 255, pf24bit);
    // Without this guard an unreadable picture would give 0 by 0 on both sides of the size
    // comparisons, and they would pass while proving nothing.
    ASSERT_FALSE(PictureSize(files.paths[0]).IsEmpty()) << "the skin pictures must lie beside the test program";
  }
  void TearDown() override {
    // The form is shared between tests, so widgets left on it would reach the next one. Deleting
    // them here also puts their end before that of the background member, whose address the
    // buttons hold.
    for (TControl* c : made) delete c;
    Pump();
  }

  // The button is recorded for TearDown only when the factory returns normally. A test that
  // expects an exception has to call the factory itself and record what it finds in the slot.
  gs::GsButton* Button(const String paths[4], const wchar_t* caption = L"Yes", const wchar_t* hint = nullptr) {
    gs::GsButton* b = nullptr;
    CommonFuncHelper::GetInstance()->CreateButton(form, background.get(), &b, 244, 148, paths, caption, hint,
                                                  false);
    made.push_back(b);
    return b;
  }

  TForm* form = nullptr;
  std::unique_ptr<TBitmap> background;
  ButtonFiles files;
  std::vector<TControl*> made;
};

TEST_F(FactoryTest, AButtonIsMadeInTheSkinsStyle) {
  gs::GsButton* b = Button(files.paths, L"Browse", L"Pick a file");
  EXPECT_EQ(b->Owner(), form);
  EXPECT_EQ(b->Parent(), form);
  // Bounds takes left, top, width and height, while the Rect in PictureSize takes left, top, right
  // and bottom; they agree there because that rectangle starts at 0,0.
  EXPECT_EQ(b->BoundsRect(), Bounds(244, 148, PictureSize(files.paths[0]).Width(), PictureSize(files.paths[0]).Height()));
  EXPECT_TRUE(b->Visible());
  EXPECT_EQ(b->Caption(), L"Browse");
  EXPECT_EQ(b->Hint(), L"Pick a file");
  EXPECT_TRUE(b->ShowHint());
  EXPECT_EQ(b->InputBkgnd(), background.get());

  gs::GsButtonAppearance* a = b->Appearance();
  for (int s = gs::gsRaised; s <= gs::gsDisabled; ++s) {
    // Starts at -1, which is no state, so a call that failed to report the state it used could not
    // pass by luck.
    int used = -1;
    TBitmap* bmp = a->GetStateBitmap(s, used);
    EXPECT_EQ(used, s) << s;
    EXPECT_EQ(bmp->PixelFormat(), pf32bit) << s;
    EXPECT_EQ(Rect(0, 0, bmp->Width(), bmp->Height()), PictureSize(files.paths[s])) << s;
  }
  // The factory takes four pictures only, so these two states are left without one of their own.
  EXPECT_TRUE(a->Focused()->Empty());
  EXPECT_TRUE(a->Active()->Empty());

  struct FontRow {
    const char* state;
    gs::GsTextRadiationEffect* effect;
    TColor color;
    TFontStyles style;
    int offset;
    uint8_t opacity;
  };
  gs::GsButtonOuterGlowTextEffect* e = b->TextEffect();
  // The greys have three equal bytes, so the red and blue order of TColor does not matter. Only
  // Sunken moves its text, by one pixel on both axes, and only Hovered is translucent, at 160 of
  // 255.
  const FontRow rows[] = {
      {"Raised", e->Raised(), 0xD2D2D2, 0, 0, 255},   {"Sunken", e->Sunken(), clWhite, fsBold, 1, 255},
      {"Hovered", e->Hovered(), clWhite, fsBold, 0, 160}, {"Disabled", e->Disabled(), 0x474747, 0, 0, 255},
      {"Focused", e->Focused(), 0xD2D2D2, 0, 0, 255}, {"Active", e->Active(), 0xD2D2D2, 0, 0, 255},
  };
  for (const FontRow& r : rows) {
    TFont* f = r.effect->Font();
    // Every state took the button's font before its own changes.
    EXPECT_EQ(f->Name(), L"Verdana") << r.state;
    EXPECT_EQ(f->Height(), 15) << r.state;
    EXPECT_EQ(f->Color(), r.color) << r.state;
    EXPECT_EQ(f->Style(), r.style) << r.state;
    EXPECT_EQ(r.effect->OffsetX(), r.offset) << r.state;
    EXPECT_EQ(r.effect->OffsetY(), r.offset) << r.state;
    EXPECT_EQ(r.effect->Opacity(), r.opacity) << r.state;
    EXPECT_EQ(r.effect->Radius(), 0u) << r.state;
  }
  EXPECT_EQ(b->Font()->Name(), L"Verdana");
  EXPECT_EQ(b->Font()->Color(), 0xD2D2D2);
}

TEST_F(FactoryTest, NullTextsLeaveTheButtonsOwnWhileEmptyOnesAreSet) {
  gs::GsButton* none = Button(files.paths, nullptr, nullptr);
  EXPECT_EQ(none->Caption(), L"");
  EXPECT_EQ(none->Hint(), L"");
  EXPECT_FALSE(none->ShowHint());
  gs::GsButton* empty = Button(files.paths, L"", L"");
  // The hint reads the same as in the null case above; ShowHint is what tells the two apart.
  EXPECT_EQ(empty->Hint(), L"");
  EXPECT_TRUE(empty->ShowHint()) << "an empty hint still switches hints on";
}

TEST_F(FactoryTest, AButtonWithoutANormalPictureHasTheSizeOfItsEmptyRaisedBitmap) {
  String paths[4] = {L"", files.paths[1], files.paths[2], files.paths[3]};
  gs::GsButton* b = Button(paths);
  EXPECT_EQ(b->BoundsRect(), Bounds(244, 148, 0, 0));
  // The later pictures were still loaded, so the zero size shows that the first one alone decides
  // the bounds.
  EXPECT_FALSE(b->Appearance()->Hovered()->Empty());
}

TEST_F(FactoryTest, APictureTheLibraryCannotReadLeavesItsBitmapAsItWas) {
  const String damaged = platform::seams::ToolFolder() + L"factory_damaged.png";
  {
    // Binary mode keeps the line feeds of the signature from being widened to CR LF, and the inner
    // block closes the file before the factory opens it.
    std::ofstream out(damaged.c_str(), std::ios::binary);
    // A correct PNG signature followed by text: the file opens and looks like a PNG at first, but
    // holds no valid chunk.
    out << "\x89PNG\r\n\x1a\n not really a picture";
  }
  String paths[4] = {damaged, files.paths[1], L"", L""};
  gs::GsButton* b = Button(paths);
  EXPECT_TRUE(b->Appearance()->Raised()->Empty());
  EXPECT_EQ(b->Width(), 0);
  EXPECT_FALSE(b->Appearance()->Sunken()->Empty());
  EXPECT_EQ(b->Caption(), L"Yes") << "the steps after the picture still ran";
  DeleteFileW(damaged.c_str());
}

TEST_F(FactoryTest, AMissingPictureEscapesAfterTheButtonIsPlacedInTheCallersSlot) {
  String paths[4] = {files.paths[0], Skin(L"button\\no_such_file.png"), files.paths[2], files.paths[3]};
  gs::GsButton* b = nullptr;
  EXPECT_THROW(CommonFuncHelper::GetInstance()->CreateButton(form, background.get(), &b, 244, 148, paths, L"Yes",
                                                             L"", false),
               EFOpenError);
  // Stops the test before a null slot is dereferenced; recording the button straight afterwards
  // lets TearDown remove it even if a later check fails.
  ASSERT_NE(b, nullptr);
  made.push_back(b);
  EXPECT_EQ(b->Parent(), form);
  EXPECT_EQ(b->Owner(), form);
  // Placed, and sized by the normal picture loaded before the failure...
  EXPECT_EQ(b->BoundsRect(),
            Bounds(244, 148, PictureSize(files.paths[0]).Width(), PictureSize(files.paths[0]).Height()));
  // Slot 1 fails, so slot 2, the Hovered picture, is never reached although its file exists.
  EXPECT_TRUE(b->Appearance()->Hovered()->Empty()) << "the pictures after the missing one are not loaded";
  // ...but none of the later steps ran.
  EXPECT_EQ(b->InputBkgnd(), nullptr);
  EXPECT_NE(b->Font()->Name(), L"Verdana");
  EXPECT_EQ(b->Caption(), L"");
}

TEST_F(FactoryTest, AnImageIsA32BitAlphaPictureSizedToItsFile) {
  gs::GsImage* image = nullptr;
  const String logo = Skin(L"background\\torvane.png");
  CommonFuncHelper::GetInstance()->CreateImage(form, &image, logo.c_str(), 3, 8, false);
  ASSERT_NE(image, nullptr);
  made.push_back(image);
  EXPECT_EQ(image->Owner(), form);
  EXPECT_EQ(image->Parent(), form);
  EXPECT_EQ(image->BoundsRect(), Bounds(3, 8, PictureSize(logo).Width(), PictureSize(logo).Height()));
  EXPECT_EQ(image->Picture()->Bitmap()->PixelFormat(), pf32bit);
  EXPECT_TRUE(image->AlphaChannel());
  EXPECT_TRUE(image->AlphaBlend());
  // With blending on, 255 scales by 255/255 = 1, so the picture's own alpha is used unchanged.
  EXPECT_EQ(image->AlphaValue(), 255);
  EXPECT_TRUE(image->AutoSize());
  EXPECT_TRUE(image->Visible());
}

TEST_F(FactoryTest, AnImageWithoutAPathHasAnEmpty32BitBitmap) {
  gs::GsImage* image = nullptr;
  CommonFuncHelper::GetInstance()->CreateImage(form, &image, nullptr, 3, 8, false);
  ASSERT_NE(image, nullptr);
  made.push_back(image);
  EXPECT_TRUE(image->Picture()->Bitmap()->Empty());
  EXPECT_EQ(image->Picture()->Bitmap()->PixelFormat(), pf32bit);
  EXPECT_TRUE(image->Visible());
  // Only the position is checked, because AutoSize leaves the size alone while the picture is
  // empty.
  EXPECT_EQ(image->Left(), 3);
  EXPECT_EQ(image->Top(), 8);
}

TEST_F(FactoryTest, AnImageWhoseFileIsMissingIsAlreadyInTheSlotWhenTheErrorEscapes) {
  gs::GsImage* image = nullptr;
  const String missing = Skin(L"background\\no_such_file.png");
  EXPECT_THROW(CommonFuncHelper::GetInstance()->CreateImage(form, &image, missing.c_str(), 3, 8, false),
               EFOpenError);
  ASSERT_NE(image, nullptr);
  made.push_back(image);
  EXPECT_EQ(image->Parent(), form);
  EXPECT_EQ(image->BoundsRect().TopLeft(), Point(3, 8));
  // The alpha switch is already on although loading failed, which fixes its place before the load.
  EXPECT_TRUE(image->AlphaChannel());
}

TEST_F(FactoryTest, ALabelStartsHiddenTransparentAndLeftAligned) {
  TLabel* label = CommonFuncHelper::GetInstance()->CreateLabel(form);
  made.push_back(label);
  EXPECT_EQ(label->Owner(), form);
  EXPECT_EQ(label->Parent(), form);
  // The factory gives the label no position or text, so the caller has to supply them and then
  // show it.
  EXPECT_FALSE(label->Visible());
  EXPECT_TRUE(label->Transparent());
  EXPECT_TRUE(label->AutoSize());
  EXPECT_EQ(label->Alignment(), taLeftJustify);
  // AutoSize is on, yet the starting size of 100 by 15 still stands when the factory returns.
  EXPECT_EQ(label->Width(), 100);
  EXPECT_EQ(label->Height(), 15);
  EXPECT_EQ(label->Font()->Name(), L"Verdana");
  EXPECT_EQ(label->Font()->Height(), 15);
  EXPECT_EQ(label->Font()->Color(), 0xD2D2D2);
  EXPECT_FALSE(label->ParentFont()) << "the skin's font stays when the parent's changes";
}

}  // namespace
