// The tool's one window, Form1.
//
// Class index:
//   TForm1   the borderless skinned window: its design-time components (built
//            by the constructor), the skin widgets (built by FormCreate through
//            BuildBackground and BuildLayout), the controller that turns the
//            worker's events and the user's clicks into screens, and the guard
//            that keeps the window, the session and the machine up while an
//            update runs.
//
// Screens: the views of Views.h, each applied whole by ShowView. Start
// (file box, Browse, No; Yes once a file is chosen) -> Yes pressed -> the
// flashing view (event 5) -> the finishing run-up (event 2) -> completion
// (restart or No; its text says when the ME update after a good flash
// failed); when flashing ends before the first creep tick, the run-up and
// completion come in their variants without the flashing view. Or, from
// Yes on, the failure views (events 3 and 4) where only Exit works; or the
// refusal of a guard before the flash (event 6), which keeps the file and
// lets Yes start again. The completion and failure views are final: Yes and
// Browse do nothing after them. The ME version probe runs beside the start
// screen, which says so until it answers (event 7); a run started before
// that waits for the answer. Everything here runs on the UI thread; the
// worker and the probe reach the window only through the messages of
// UpdateEvents.h, which the window turns into its own timers.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>

#include "app/ProcessValues.h"
#include "app/UpdateEvents.h"
#include "app/Views.h"
#include "platform/ComCtrls.h"
#include "platform/Dialogs.h"
#include "platform/Forms.h"
#include "platform/StdCtrls.h"

namespace gs {
class GsButton;
class GsImage;
}  // namespace gs

class MeProbeAnswer;
struct RunOutcome;

class TForm1 : public TForm {
public:
  // Builds the design-time components; FormCreate runs when the application
  // has the form (TApplication::CreateForm).
  explicit TForm1(TComponent* AOwner);
  // The platform's form without components; nothing in the tool uses it.
  TForm1(TComponent* AOwner, int Dummy);
  ~TForm1() override;
  String ClassName() const override { return L"TForm1"; }

  // Design-time components.
  TProgressBar* ProgressBar1 = nullptr;
  TEdit* Edit1 = nullptr;
  TRichEdit* RichEdit1 = nullptr;
  TRichEdit* RichEdit2 = nullptr;
  TOpenDialog* OpenDialog1 = nullptr;

  // Run-time fields; the widgets are made by BuildBackground and BuildLayout
  // and owned by the form.
  int WaitTextIndex = 0;
  gs::GsImage* BackgroundImage = nullptr;
  gs::GsImage* LogoImage = nullptr;
  gs::GsButton* YesButton = nullptr;
  gs::GsButton* NoButton = nullptr;
  gs::GsButton* RestartButton = nullptr;
  gs::GsButton* BrowseButton = nullptr;
  TLabel* MessageLabel = nullptr;
  TLabel* QuestionLabel = nullptr;
  TLabel* TitleLabel = nullptr;
  TLabel* WaitLabel = nullptr;
  TLabel* NoteLabel1 = nullptr;
  TLabel* NoteLabel2 = nullptr;
  TLabel* NoteLabel3 = nullptr;
  TLabel* NoteLabel4 = nullptr;
  TLabel* RunNoteLabel = nullptr;  // the probe still checking; a finished run's notes
  TLabel* VersionLabel = nullptr;
  TLabel* PercentLabel = nullptr;

  // The creation handler: window text, no border, no scaling, the skin, then
  // the ME pre-checks (controller and version probe with the driver, the
  // notice without it).
  void FormCreate(TObject* Sender);
  // Refused (caNone) while an update runs; otherwise frees the background,
  // the logo and the Yes and No buttons.
  void FormClose(TObject* Sender, TCloseAction& Action);

  // The click dispatcher of the four skin buttons; other senders are ignored.
  using TForm::OnClick;
  void OnClick(TObject* Sender);
  // Enables the shutdown privilege and asks the system to restart; true when
  // the request was accepted.
  bool RestartComputer();
  // Left button on the background drags the borderless window.
  void BackgroundMouseDown(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y);

  // The window procedure installed over the form's own when the ME driver is
  // present: swallows background erasing, handles the events, refuses to end
  // the session while an update runs, and passes everything else on.
  void ControllerWndProc(TMessage& Message);

  // From Yes until the completion or failure view: the window refuses to
  // close, the session to end and the machine to fall asleep when idle;
  // neither Yes nor Browse does anything.
  bool UpdateInProgress() const { return FUpdateInProgress; }
  // The ME version probe started with the window (none without the driver).
  const MeProbeAnswer* MeProbe() const { return FMeProbe.get(); }

  // Applies a view: every widget it lists shown or hidden, enabled or not,
  // with the view's text and place. Dynamic texts stay as the form set them.
  void ShowView(views::ViewId Id);
  views::ViewId CurrentView() const { return FView; }
  // The widget a view's row stands for.
  TControl* WidgetControl(views::Widget Which) const;

  // The layout, called once each by FormCreate.
  void BuildBackground();
  void BuildLayout();

private:
  void BuildDesignTimeComponents();

  // An UpdateEventMessage from the worker or the probe: arms the event's
  // timer, or starts or stops the flash creep.
  void TakePostedEvent(WPARAM Event, LPARAM Change);
  void HandleEvent(UINT_PTR Event);
  void ShowFlashingView();
  void RunUpFinish();
  // The run's failure views (and a refusal without a text of its own).
  void ShowFailureView(views::ViewId View);
  void AnimateWaitText();
  void StopWaitText();

  void ChooseBiosFile();
  void StartUpdate();
  void BeginUpdateGuard();
  void EndUpdateGuard();

  // The refusal of a guard before the flash (GuardViews.cpp): its text in
  // QuestionLabel, in a taller box below the start screen's note.
  void ShowGuardRefusal(const RunOutcome& Outcome);
  // The notes of a finished run below its text: BitLocker suspended until the
  // restart, the ME firmware version unreadable. The view shows them.
  void SetRunNotes(const RunOutcome& Outcome);
  // The ME version probe beside the window, and its answer's event.
  void StartMeProbe();
  void ShowProbeAnswered();

  TWndMethod FFormWindowProc;
  views::ViewId FView = views::ViewId::Start;
  bool FUpdateInProgress = false;
  bool FWaitTextRunning = false;
  // From the worker's creep start to its stop; ticks outside change nothing.
  bool FFlashCreepRunning = false;
  // The flashing view came: the run-up and completion follow it, not the
  // start screen.
  bool FFlashingViewShown = false;
  // A run reached its completion or failure view: one flash per process.
  bool FRunFinished = false;
  std::shared_ptr<MeProbeAnswer> FMeProbe;  // shared with the probe thread and the run
};

// The view that ends a run, for the event the worker raised and the outcome
// it published. Never a view in which the run still owns the window: a
// refusal without a text of its own, or a result the window has no view
// for, ends in the failure view, from which Exit leads out.
views::ViewId FinalView(UpdateEvent Event, const RunOutcome& Outcome, bool FlashingViewShown);

// The one main window, set by TApplication::CreateForm before FormCreate runs.
extern TForm1* Form1;

// Size probe of the chosen file: its size in bytes, -1 when it cannot be opened.
std::int64_t ProbeFileSize(const String& FileName);
