// The controller: the worker's events and the user's clicks turned into
// screens, the file choice with its size probe, the restart, and dragging
// the borderless window by its background.
#include <memory>

#include "app/GuardTexts.h"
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
#include "update/PrivateRun.h"

namespace {

String Percent(int Value) {
  return std::to_wstring(Value) + texts::PercentSuffix;
}

}  // namespace

views::ViewId FinalView(UpdateEvent Event, const RunOutcome& Outcome, bool FlashingViewShown) {
  using views::ViewId;
  switch (Event) {
    case FinishTimer:
      // The BIOS is flashed either way; a failed ME update does not undo
      // that, and the restart still finishes the BIOS update.
      if (Outcome.Result == RunResult::MeUpdateFailed) {
        return FlashingViewShown ? ViewId::MeUpdateFailed : ViewId::QuickMeUpdateFailed;
      }
      return FlashingViewShown ? ViewId::Completed : ViewId::QuickCompleted;
    case WrongFileTimer:
      return ViewId::WrongFile;
    case GuardRefusedTimer:
      // Only a refusal that says why lets Yes start again.
      if ((Outcome.Result == RunResult::GuardRefused && RefusalText(Outcome.Refusal) != nullptr) ||
          Outcome.Result == RunResult::RestartFirst) {
        return ViewId::GuardRefused;
      }
      break;
    default:
      break;
  }
  return ViewId::UpdateFailed;
}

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
    case UpdateEventMessage:
      TakePostedEvent(Message.WParam, Message.LParam);
      Message.Result = 0;
      return;
    default:
      break;
  }
  FFormWindowProc(Message);
}

void TForm1::TakePostedEvent(WPARAM Event, LPARAM Change) {
  // The threads beside the window only post; its timers are armed and
  // killed here, on the window's own thread.
  switch (Event) {
    case FinishTimer:
    case FailTimer:
    case WrongFileTimer:
    case GuardRefusedTimer:
    case ProbeAnsweredTimer:
      SetTimer(Handle(), Event, EventDelayMs, nullptr);
      break;
    case FlashCreepTimer:
      if (Change == FlashCreepStarts) {
        FFlashCreepRunning = true;
        SetTimer(Handle(), FlashCreepTimer, FlashCreepDelayMs, nullptr);
      } else if (Change == FlashCreepStops) {
        // A tick already queued finds the flag cleared.
        FFlashCreepRunning = false;
        KillTimer(Handle(), FlashCreepTimer);
      }
      break;
    default:
      break;
  }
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
    case WrongFileTimer:
      ShowFailureView(FinalView(static_cast<UpdateEvent>(Event), LastRunOutcome(), FFlashingViewShown));
      break;
    case FlashCreepTimer:
      ShowFlashingView();
      break;
    case GuardRefusedTimer: {
      const RunOutcome outcome = LastRunOutcome();
      const views::ViewId view = FinalView(GuardRefusedTimer, outcome, FFlashingViewShown);
      if (view != views::ViewId::GuardRefused) {
        // Nothing says why the flash did not start: no way back to Yes.
        ShowFailureView(view);
        break;
      }
      StopWaitText();
      EndUpdateGuard();
      ShowGuardRefusal(outcome);
      break;
    }
    case ProbeAnsweredTimer:
      ShowProbeAnswered();
      break;
    default:
      break;
  }
}

void TForm1::ShowFlashingView() {
  // The worker's stop is final: a tick that was queued before the stop must
  // not bring the flashing view back over the run-up.
  if (!FFlashCreepRunning) {
    return;
  }
  FFlashingViewShown = true;
  ShowView(views::ViewId::Flashing);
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
    FinishProgress = 0;
    EndUpdateGuard();
    FRunFinished = true;
    SetRunNotes(outcome);
    ShowView(FinalView(FinishTimer, outcome, FFlashingViewShown));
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
  ShowView(FFlashingViewShown ? views::ViewId::RunUp : views::ViewId::QuickRunUp);
}

void TForm1::ShowFailureView(views::ViewId View) {
  StopWaitText();
  EndUpdateGuard();
  FRunFinished = true;
  SetRunNotes(LastRunOutcome());
  ShowView(View);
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
    // An earlier Yes may have been refused: its reason and BitLocker state
    // are forgotten, and its text goes.
    PublishRunOutcome(RunOutcome());
    ShowView(views::ViewId::RunStarting);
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
  // Yes, whatever the probe found: the ROM tool's checks decide. A refusal's
  // text stays beside the new file until Yes is pressed again.
  ShowView(FView == views::ViewId::GuardRefused ? views::ViewId::GuardRefused : views::ViewId::FileChosen);
}

void TForm1::StartUpdate() {
  // The worker gets its own copies now, so a later Browse does not change a
  // running update.
  auto job = std::make_unique<WindowUpdateJob>();
  job->Window = Handle();
  job->Run.Folder = MakerFolder();
  job->Run.BiosFile = SelectedBiosFile;
  job->Run.Wow64 = IsRunningOnWow64();
  // The run waits for the probe's answer before it asks any tool.
  job->Run.Probe = FMeProbe;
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
  return RestartWindows() == ERROR_SUCCESS;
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
