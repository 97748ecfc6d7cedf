// The controller: the worker's events and the user's clicks turned into
// screens, the file choice with its size probe, the restart, and dragging
// the borderless window by its background.
#include <memory>

#include "app/MainForm.h"
#include "app/ProcessValues.h"
#include "app/Texts.h"
#include "app/UpdateEvents.h"
#include "app/UpdateWorker.h"
#include "gui/controls/GsButton.h"
#include "gui/controls/GsImage.h"
#include "platform/Accessibility.h"
#include "platform/Handles.h"
#include "platform/Seams.h"
#include "support/QoMultiLangDll.h"

namespace {

String Percent(int Value) {
  return std::to_wstring(Value) + texts::PercentSuffix;
}

}  // namespace

std::int64_t ProbeFileSize(const String& FileName) {
  UniqueHandle file(CreateFileW(FileName.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) {
    return -1;
  }
  LARGE_INTEGER end = {};
  if (!SetFilePointerEx(file.get(), LARGE_INTEGER{}, &end, FILE_END)) {
    return -1;
  }
  return end.QuadPart;
}

void TForm1::ControllerWndProc(TMessage& Message) {
  switch (Message.Msg) {
    case WM_ERASEBKGND:
      // BackgroundImage covers the whole client area: nothing to erase.
      Message.Result = 1;
      return;
    case WM_QUERYENDSESSION:
      if (FUpdateInProgress) {
        // A half-written flash chip leaves a board that cannot start.
        Message.Result = FALSE;
        return;
      }
      break;
    case WM_TIMER:
      HandleEvent(Message.WParam);
      break;
    default:
      break;
  }
  FFormWindowProc(Message);
}

void TForm1::HandleEvent(UINT_PTR Event) {
  // Each arming is handled once; the handlings that repeat re-arm themselves.
  KillTimer(Handle(), Event);
  switch (Event) {
    case WaitTextTimer:
      AnimateWaitText();
      break;
    case FinishTimer:
      RunUpFinish();
      break;
    case FailTimer:
      ShowFailureView(texts::UpdateFailed);
      break;
    case WrongFileTimer:
      ShowFailureView(texts::WrongFile);
      break;
    case FlashCreepTimer:
      ShowFlashingView();
      break;
    case GuardRefusedTimer:
      ShowGuardRefusal();
      break;
    case ProbeAnsweredTimer:
      ShowProbeAnswered();
      break;
    default:
      break;
  }
}

void TForm1::ShowFlashingView() {
  // The worker's stop is final: a tick that was queued or re-armed before
  // the stop must not bring the flashing view back over the run-up.
  if (!IsFlashCreepRunning()) {
    return;
  }
  WaitLabel->Show();
  MessageLabel->Hide();
  QuestionLabel->SetCaption(TranslateText(texts::DoNotShutDown));
  QuestionLabel->SetTop(64);
  QuestionLabel->Show();
  ProgressBar1->SetTop(138);
  ProgressBar1->Show();
  ProgressBar1->SetLeft(34);
  ProgressBar1->SetWidth(385);
  PercentLabel->SetTop(140);
  PercentLabel->SetLeft(426);
  PercentLabel->Show();
  PercentLabel->Font()->SetColor(clWhite);
  YesButton->SetEnabled(false);
  NoteLabel1->Hide();
  NoteLabel2->Hide();
  NoteLabel3->Hide();
  NoteLabel4->Hide();
  RunNoteLabel->Hide();
  Edit1->Hide();
  BrowseButton->Hide();
  WaitLabel->SetTop(104);
  SetTimer(Handle(), FlashCreepTimer, FlashCreepDelayMs, nullptr);
  if (FlashProgress < 99) {
    ++FlashProgress;
    ProgressBar1->SetPosition(FlashProgress);
  } else {
    FlashProgress = 99;
  }
  PercentLabel->SetCaption(Percent(FlashProgress));
  // The wait text moves from now on, so a long flash shows the tool is alive.
  if (!FWaitTextRunning) {
    FWaitTextRunning = true;
    SetTimer(Handle(), WaitTextTimer, EventDelayMs, nullptr);
  }
}

void TForm1::AnimateWaitText() {
  if (!FWaitTextRunning) {
    return;
  }
  Edit1->Hide();
  BrowseButton->Hide();
  WaitLabel->SetCaption(TranslateText(texts::WaitSteps[WaitTextIndex]));
  WaitTextIndex = (WaitTextIndex + 1) % 5;
  SetTimer(Handle(), WaitTextTimer, EventDelayMs, nullptr);
}

void TForm1::StopWaitText() {
  FWaitTextRunning = false;
  KillTimer(Handle(), WaitTextTimer);
}

void TForm1::RunUpFinish() {
  if (!FinishProgressCaptured) {
    FinishProgress = ProgressBar1->Position();
    FinishProgressCaptured = true;
  }
  if (ProgressBar1->Position() >= 100) {
    StopWaitText();
    const RunOutcome outcome = LastRunOutcome();
    // The BIOS is flashed either way; a failed ME update does not undo that,
    // and the restart still finishes the BIOS update.
    MessageLabel->SetCaption(
        TranslateText(outcome.Result == RunResult::MeUpdateFailed ? texts::MeUpdateFailed : texts::Completed));
    WaitLabel->Hide();
    MessageLabel->Show();
    QuestionLabel->Hide();
    YesButton->Hide();
    NoButton->SetEnabled(true);
    RestartButton->Show();
    ProgressBar1->Hide();
    PercentLabel->Hide();
    FinishProgress = 0;
    EndUpdateGuard();
    FRunFinished = true;
    ShowRunNotes(outcome);
    // Screen readers announce the outcome at once.
    AccessibleAlert(MessageLabel);
    return;
  }
  FinishProgress += 4;
  if (FinishProgress > 100) {
    FinishProgress = 100;
  }
  ProgressBar1->SetPosition(FinishProgress);
  PercentLabel->SetCaption(Percent(FinishProgress));
  SetTimer(Handle(), FinishTimer, EventDelayMs, nullptr);
  Edit1->Hide();
  BrowseButton->Hide();
  YesButton->SetEnabled(false);
  NoButton->SetEnabled(false);
}

void TForm1::ShowFailureView(const wchar_t* Text) {
  StopWaitText();
  Edit1->Hide();
  BrowseButton->Hide();
  QuestionLabel->SetTop(MessageLabel->Top());
  MessageLabel->SetTop(MessageLabel->Top() + 30);
  QuestionLabel->SetCaption(TranslateText(Text));
  QuestionLabel->Show();
  MessageLabel->Hide();
  NoteLabel1->Hide();
  NoteLabel2->Hide();
  NoteLabel3->Hide();
  WaitLabel->Hide();
  ProgressBar1->Hide();
  PercentLabel->Hide();
  YesButton->Hide();
  NoButton->SetEnabled(true);
  NoButton->SetCaption(TranslateText(texts::Exit));
  EndUpdateGuard();
  FRunFinished = true;
  ShowRunNotes(LastRunOutcome());
  AccessibleAlert(QuestionLabel);
}

void TForm1::OnClick(TObject* Sender) {
  // Only a button a person could click: a click posted to a hidden or
  // disabled button, or sent by an automation client, does nothing.
  const auto* control = dynamic_cast<const TControl*>(Sender);
  if (control == nullptr || !control->Visible() || !control->Enabled()) {
    return;
  }
  if (Sender == YesButton) {
    // One run at a time, and one flash per process: a second worker would
    // ask the ROM tool and flash while the first one flashes, or flash again
    // after the first one ended.
    if (FUpdateInProgress || FRunFinished) {
      return;
    }
    YesButton->SetEnabled(false);
    NoButton->SetEnabled(false);
    // The chosen file stays as it is until the run is over.
    BrowseButton->SetEnabled(false);
    ClearGuardRefusal();  // an earlier Yes may have been refused
    StartUpdate();
  } else if (Sender == NoButton) {
    for (UINT_PTR event = WaitTextTimer; event <= ProbeAnsweredTimer; ++event) {
      KillTimer(Handle(), event);
    }
    platform::seams::ExitProcessNow(0);
  } else if (Sender == RestartButton) {
    // A refused restart leaves the completion view as it is; No still works.
    RestartComputer();
  } else if (Sender == BrowseButton) {
    ChooseBiosFile();
  }
}

void TForm1::ChooseBiosFile() {
  // A running update works on the file it was given; choosing another would
  // also enable Yes again. After a run's last view there is nothing to choose.
  if (FUpdateInProgress || FRunFinished) {
    return;
  }
  if (!OpenDialog1->Execute()) {
    return;
  }
  Edit1->SetText(OpenDialog1->FileName());
  SelectedBiosFile = Edit1->Text();
  LargeBiosFile = ProbeFileSize(SelectedBiosFile) > LargeBiosFileLimit;
  // Whatever the probe found: the ROM tool's checks decide.
  YesButton->SetEnabled(true);
}

void TForm1::StartUpdate() {
  // The worker gets its own copies now, so a later Browse does not change a
  // running update.
  auto job = std::make_unique<UpdateJob>();
  job->Window = Handle();
  job->Folder = platform::seams::ToolFolder();
  job->BiosFile = SelectedBiosFile;
  job->Wow64 = IsRunningOnWow64();
  // The run waits for the probe's answer before it asks any tool.
  job->Probe = FMeProbe;
  BeginUpdateGuard();
  HANDLE thread = CreateThread(nullptr, 0, UpdateWorker, job.get(), 0, nullptr);
  if (thread == nullptr) {
    // Without a worker no event would ever come: show the failure at once.
    PublishRunOutcome(RunOutcome());
    RaiseEvent(Handle(), FailTimer);
    return;
  }
  job.release();  // the worker owns it now
  CloseHandle(thread);
}

void TForm1::BeginUpdateGuard() {
  FUpdateInProgress = true;
  // Windows asks the user before ending a session that a window blocks, and
  // shows this reason beside the window.
  ShutdownBlockReasonCreate(Handle(), TranslateText(texts::DoNotShutDown).c_str());
  // Continuous, until the state is cleared again. This holds off idle sleep
  // only: a closed lid, a sleep button or the user's own choice still
  // suspends the machine.
  SetThreadExecutionState(ES_CONTINUOUS | ES_SYSTEM_REQUIRED);
}

void TForm1::EndUpdateGuard() {
  if (!FUpdateInProgress) {
    return;
  }
  FUpdateInProgress = false;
  ShutdownBlockReasonDestroy(Handle());
  SetThreadExecutionState(ES_CONTINUOUS);
}

bool TForm1::RestartComputer() {
  return RestartWindows();
}

void TForm1::BackgroundMouseDown(TObject*, TMouseButton Button, TShiftState, int, int) {
  if (Button != mbLeft) {
    return;
  }
  // The system moves a window whose caption is dragged; the borderless
  // window lets its background stand for the caption.
  ReleaseCapture();
  SendMessageW(Handle(), WM_NCLBUTTONDOWN, HTCAPTION, 0);
}
