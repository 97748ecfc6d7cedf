#include "app/MainForm.h"

#include <optional>

#include "app/ProcessValues.h"
#include "app/Texts.h"
#include "app/UpdateWorker.h"
#include "gui/controls/GsButton.h"
#include "gui/controls/GsImage.h"
#include "support/QoMultiLangDll.h"
#include "update/MePreChecks.h"

TForm1* Form1 = nullptr;

TForm1::TForm1(TComponent* AOwner) : TForm(AOwner) {
  BuildDesignTimeComponents();
}

TForm1::TForm1(TComponent* AOwner, int Dummy) : TForm(AOwner, Dummy) {}

TForm1::~TForm1() = default;

void TForm1::BuildDesignTimeComponents() {
  SetClientWidth(493);
  SetClientHeight(389);
  SetCaption(texts::FormCaption);
  SetPosition(poScreenCenter);
  Font()->SetName(L"Tahoma");
  Font()->SetHeight(-11);
  SetOnCreate([this](TObject* Sender) { FormCreate(Sender); });
  SetOnClose([this](TObject* Sender, TCloseAction& Action) { FormClose(Sender, Action); });

  ProgressBar1 = new TProgressBar(this);
  ProgressBar1->SetName(L"ProgressBar1");
  ProgressBar1->SetParent(this);
  ProgressBar1->SetBounds(16, 98, 385, 17);
  ProgressBar1->SetBarColor(clBlue);

  Edit1 = new TEdit(this);
  Edit1->SetName(L"Edit1");
  Edit1->SetParent(this);
  Edit1->SetBounds(136, 168, 305, 21);

  RichEdit1 = new TRichEdit(this);
  RichEdit1->SetName(L"RichEdit1");
  RichEdit1->SetLeft(72);
  RichEdit1->SetTop(195);
  RichEdit1->SetVisible(false);
  RichEdit1->Font()->SetCharset(CHINESEBIG5_CHARSET);

  RichEdit2 = new TRichEdit(this);
  RichEdit2->SetName(L"RichEdit2");
  RichEdit2->SetLeft(272);
  RichEdit2->SetTop(195);
  RichEdit2->SetVisible(false);
  RichEdit2->Font()->SetCharset(CHINESEBIG5_CHARSET);

  OpenDialog1 = new TOpenDialog(this);
  OpenDialog1->SetName(L"OpenDialog1");
  OpenDialog1->SetFilter(L"*.cap|*.cap");
}

void TForm1::FormCreate(TObject*) {
  // The task bar shows the window's text; the form's Caption keeps "Update".
  SetWindowTextW(Handle(), texts::WindowText);
  SetBorderStyle(bsNone);
  SetScaled(false);
  // As a dialog starts: the focus shows once the keyboard is used, so the
  // window looks the same to someone who only uses the mouse.
  Perform(WM_CHANGEUISTATE, MAKEWPARAM(UIS_INITIALIZE, UISF_HIDEFOCUS | UISF_HIDEACCEL), 0);
  BuildBackground();
  BuildLayout();
  if (IsMeDriverInstalled()) {
    FFormWindowProc = WindowProc();
    SetWindowProc([this](TMessage& Message) { ControllerWndProc(Message); });
    // The version probe runs beside the window, which appears at once.
    StartMeProbe();
    ShowView(views::ViewId::Start);
  } else {
    ShowView(views::ViewId::NoDriver);
  }
}

void TForm1::FormClose(TObject*, TCloseAction& Action) {
  // The worker still raises events on this window and the controller still
  // works on these widgets: the window stays until the run is over.
  if (FUpdateInProgress) {
    Action = caNone;
    return;
  }
  // The buttons that stay (restart, Browse) blend over the background's
  // bitmap; they must not keep a pointer to it once it is freed.
  for (gs::GsButton* button : {RestartButton, BrowseButton}) {
    if (button != nullptr) {
      button->SetInputBkgnd(nullptr);
    }
  }
  delete BackgroundImage;
  BackgroundImage = nullptr;
  delete LogoImage;
  LogoImage = nullptr;
  delete YesButton;
  YesButton = nullptr;
  delete NoButton;
  NoButton = nullptr;
}

TControl* TForm1::WidgetControl(views::Widget Which) const {
  using views::Widget;
  switch (Which) {
    case Widget::YesButton: return YesButton;
    case Widget::NoButton: return NoButton;
    case Widget::RestartButton: return RestartButton;
    case Widget::BrowseButton: return BrowseButton;
    case Widget::Edit1: return Edit1;
    case Widget::ProgressBar1: return ProgressBar1;
    case Widget::MessageLabel: return MessageLabel;
    case Widget::QuestionLabel: return QuestionLabel;
    case Widget::WaitLabel: return WaitLabel;
    case Widget::NoteLabel1: return NoteLabel1;
    case Widget::NoteLabel2: return NoteLabel2;
    case Widget::NoteLabel3: return NoteLabel3;
    case Widget::NoteLabel4: return NoteLabel4;
    case Widget::RunNoteLabel: return RunNoteLabel;
    case Widget::PercentLabel: return PercentLabel;
  }
  return nullptr;
}

void TForm1::ShowView(views::ViewId Id) {
  const views::View& view = views::ViewOf(Id);
  for (std::size_t i = 0; i < views::WidgetCount; ++i) {
    const views::WidgetState& state = view.Widgets[i];
    TControl* control = WidgetControl(static_cast<views::Widget>(i));
    if (control == nullptr) {
      continue;  // Yes and No are freed when the window closes
    }
    // The text first: an auto-sized label takes its size from it.
    if (state.Caption != views::Dynamic) {
      control->SetCaption(TranslateText(state.Caption));
    }
    const int width = state.Width > 0 ? state.Width : control->Width();
    const int height = state.Height > 0 ? state.Height : control->Height();
    control->SetBounds(state.Left, state.Top, width, height);
    control->SetEnabled(state.Enabled);
    control->SetVisible(state.Visible == views::Shown::Yes ||
                        (state.Visible == views::Shown::WithText && !control->Caption().empty()));
  }
  // A new view puts the focus where it invites; the same view again keeps
  // it where the user left it, unless that control went.
  TWinControl* focused = ActiveControl();
  if (Id != FView || focused == nullptr || !focused->Visible() || !focused->Enabled()) {
    const std::optional<views::Widget> first = views::FirstFocus(Id);
    SetActiveControl(first ? dynamic_cast<TWinControl*>(WidgetControl(*first)) : nullptr);
  }
  FView = Id;
}
