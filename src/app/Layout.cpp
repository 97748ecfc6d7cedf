// The skin of the main window: the background that gives the window its
// outline and size, then every other widget in its fixed place.
#include "app/MainForm.h"
#include "app/Texts.h"
#include "app/WindowShape.h"
#include "gui/controls/GsButton.h"
#include "gui/controls/GsImage.h"
#include "platform/Seams.h"
#include "support/CommonFuncHelper.h"
#include "support/QoMultiLangDll.h"

namespace {

// Thai script needs a larger font than the skin's 15 to stay readable. The
// language is asked again for each widget.
constexpr int ThaiFontHeight = 18;

bool IsThai() {
  return GetLanguageName() == L"Thai";
}

void ApplyThaiFont(gs::GsButton* Button) {
  if (!IsThai()) {
    return;
  }
  // The pressed, focused and active captions keep their size. Focused and
  // Active are copied from Raised at their first read, so they are made now,
  // while Raised still has the skin's size.
  Button->TextEffect()->Focused();
  Button->TextEffect()->Active();
  Button->Font()->SetHeight(ThaiFontHeight);
  Button->TextEffect()->Raised()->Font()->SetHeight(ThaiFontHeight);
  Button->TextEffect()->Hovered()->Font()->SetHeight(ThaiFontHeight);
  Button->TextEffect()->Disabled()->Font()->SetHeight(ThaiFontHeight);
}

void ApplyThaiFont(TLabel* Label) {
  if (IsThai()) {
    Label->Font()->SetHeight(ThaiFontHeight);
  }
}

// A message or note label: a fixed box in which the translated text wraps.
// Auto-size goes off before the box is sized (and before a Thai font is
// set), so the box keeps the size given instead of shrinking to the empty
// label's text.
void PlaceTextLabel(TLabel* Label, int Left, int Top, int Width, int Height, const wchar_t* Text, bool Shown) {
  Label->Show();
  Label->SetLeft(Left);
  Label->SetTop(Top);
  Label->SetAutoSize(false);
  Label->SetWidth(Width);
  Label->SetHeight(Height);
  ApplyThaiFont(Label);
  Label->SetWordWrap(true);
  Label->SetCaption(TranslateText(Text));
  if (!Shown) {
    Label->Hide();
  }
}

}  // namespace

void TForm1::BuildBackground() {
  const String folder = platform::seams::ToolFolder();
  const String background = folder + L"\\resource\\background\\BG.png";
  CommonFuncHelper::GetInstance()->CreateImage(this, &BackgroundImage, background.c_str(), 0, 0, false);
  // Everything but the magenta surround belongs to the window; the window
  // owns the region from here on.
  HRGN region = CreateRegionFromBitmap(BackgroundImage->Picture()->Bitmap()->Handle(), 0xFF00FF, 0);
  SetWindowRgn(Handle(), region, TRUE);
  BackgroundImage->SetOnMouseDown([this](TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y) {
    BackgroundMouseDown(Sender, Button, Shift, X, Y);
  });
  // Without a border the client area is the whole window: the picture.
  SetWidth(BackgroundImage->Width());
  SetHeight(BackgroundImage->Height());
}

void TForm1::BuildLayout() {
  CommonFuncHelper* factory = CommonFuncHelper::GetInstance();
  const String folder = platform::seams::ToolFolder();
  const String buttonFolder = folder + L"\\resource\\button\\";
  // Normal, pressed, mouse over, unavailable.
  const String buttonFiles[4] = {buttonFolder + L"button_n.png", buttonFolder + L"button_d.png",
                                 buttonFolder + L"button_o.png", buttonFolder + L"button_un.png"};
  TBitmap* backdrop = BackgroundImage->Picture()->Bitmap();
  const auto click = [this](TObject* Sender) { OnClick(Sender); };

  struct ButtonRow {
    gs::GsButton** Slot;
    int Left;
    int Top;
    const wchar_t* Caption;
  };
  const ButtonRow buttons[] = {
      {&NoButton, 365, 348, texts::No},
      {&YesButton, 244, 348, texts::Yes},
      // Lies exactly under Yes; only one of the two is ever shown.
      {&RestartButton, 244, 348, texts::Yes},
      {&BrowseButton, 347, 80, texts::Browse},
  };
  for (const ButtonRow& row : buttons) {
    factory->CreateButton(this, backdrop, row.Slot, row.Left, row.Top, buttonFiles,
                          TranslateText(row.Caption).c_str(), L"", false);
    gs::GsButton* button = *row.Slot;
    button->SetOnClick(click);
    ApplyThaiFont(button);
  }
  YesButton->SetEnabled(false);
  RestartButton->Hide();
  // Esc answers No (or Exit) while that button is shown and enabled.
  NoButton->SetCancel(true);
  // Tab follows the reading order, not the order the widgets were made in.
  int place = 0;
  for (views::Widget widget : views::TabOrder()) {
    auto* control = static_cast<TWinControl*>(WidgetControl(widget));
    control->SetTabStop(true);
    control->SetTabOrder(place++);
  }

  const String logo = folder + L"\\resource\\background\\torvane.png";
  factory->CreateImage(this, &LogoImage, logo.c_str(), 3, 8, false);
  LogoImage->SetAlphaChannel(true);

  TitleLabel = factory->CreateLabel(this);
  TitleLabel->SetLeft(73);
  TitleLabel->SetTop(11);
  TitleLabel->Font()->SetHeight(14);
  TitleLabel->Font()->SetStyle(Font()->Style() | fsBold);
  TitleLabel->SetCaption(texts::Title);
  TitleLabel->Show();

  VersionLabel = factory->CreateLabel(this);
  VersionLabel->SetLeft(445);
  VersionLabel->SetTop(15);
  VersionLabel->Font()->SetHeight(11);
  VersionLabel->SetCaption(texts::Version);
  VersionLabel->Show();

  PercentLabel = factory->CreateLabel(this);
  PercentLabel->SetLeft(430);
  PercentLabel->SetTop(10);
  PercentLabel->Font()->SetHeight(13);
  PercentLabel->SetCaption(L"0" + String(texts::PercentSuffix));
  // Shown only in the flashing view and the run-up, in white.
  PercentLabel->Font()->SetColor(clWhite);

  MessageLabel = factory->CreateLabel(this);
  PlaceTextLabel(MessageLabel, 34, 53, 410, 70, texts::SelectBiosFile, true);

  Edit1->SetLeft(34);
  Edit1->SetTop(83);

  // Each derived place and size is read from the widget placed before it.
  NoteLabel1 = factory->CreateLabel(this);
  PlaceTextLabel(NoteLabel1, 34, 118, MessageLabel->Width(), 40, texts::Note1, false);
  NoteLabel2 = factory->CreateLabel(this);
  PlaceTextLabel(NoteLabel2, NoteLabel1->Left(), 120, MessageLabel->Width(), NoteLabel1->Height() + 50,
                 texts::Note2, true);
  NoteLabel3 = factory->CreateLabel(this);
  PlaceTextLabel(NoteLabel3, NoteLabel1->Left(), NoteLabel2->Top() + 30, MessageLabel->Width(),
                 NoteLabel1->Height(), texts::Note3, false);
  NoteLabel4 = factory->CreateLabel(this);
  PlaceTextLabel(NoteLabel4, NoteLabel1->Left(), NoteLabel3->Top() + 30, MessageLabel->Width(),
                 MessageLabel->Height(), texts::Note4, false);
  QuestionLabel = factory->CreateLabel(this);
  PlaceTextLabel(QuestionLabel, NoteLabel1->Left(), NoteLabel4->Top() + 60, MessageLabel->Width(), 20,
                 texts::Continue, false);

  // What the window says beside its views: the probe still checking, and
  // the notes of a finished run. Below the start screen's note, above the
  // button band; room for two notes in a Thai or German font. Dragging on
  // it drags the window, as on the background around it.
  RunNoteLabel = factory->CreateLabel(this);
  PlaceTextLabel(RunNoteLabel, 34, 215, MessageLabel->Width(), 110, L"", false);
  RunNoteLabel->SetOnMouseDown([this](TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y) {
    BackgroundMouseDown(Sender, Button, Shift, X, Y);
  });

  // The wait text keeps auto-size: its box follows the text.
  WaitLabel = factory->CreateLabel(this);
  WaitLabel->Show();
  WaitLabel->SetLeft(34);
  WaitLabel->SetTop(104);
  WaitLabel->SetWidth(430);
  WaitLabel->SetHeight(80);
  ApplyThaiFont(WaitLabel);
  WaitLabel->SetCaption(TranslateText(texts::Wait));
  WaitLabel->Hide();

  ProgressBar1->Hide();
}
