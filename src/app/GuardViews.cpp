// What the window shows beside the run's views: the refusal of a guard
// before the flash, from which the user can fix the cause and press Yes
// again; the notes of a finished run (BitLocker stays suspended until the
// next restart, or on Windows 7 until the user resumes it; the ME firmware
// version could not be read); and, while the ME version probe has not
// answered, that the tool is still checking.
#include <thread>

#include "app/FlashGuards.h"
#include "app/MainForm.h"
#include "app/MePreChecks.h"
#include "app/Texts.h"
#include "app/UpdateEvents.h"
#include "app/UpdateWorker.h"
#include "gui/controls/GsButton.h"
#include "support/QoMultiLangDll.h"

namespace {

// Below the start screen's note, above the button band; room for the
// longest refusal in a Thai or German font.
constexpr int GuardTextTop = 215;
constexpr int GuardTextHeight = 110;

}  // namespace

void TForm1::ShowGuardRefusal() {
  const wchar_t* text = RefusalText(LastRunOutcome().Refusal);
  if (text == nullptr) {
    return;
  }
  StopWaitText();
  ShowGuardText(text);
  // Nothing was flashed and the chosen file stays: once the cause is fixed,
  // Yes starts the run again.
  Edit1->Show();
  BrowseButton->Show();
  BrowseButton->SetEnabled(true);
  YesButton->Show();
  YesButton->SetEnabled(true);
  NoButton->SetEnabled(true);
  EndUpdateGuard();
}

void TForm1::ShowRunNotes(const RunOutcome& Outcome) {
  String notes;
  const auto add = [&notes](const wchar_t* Text) {
    notes += (notes.empty() ? L"" : L"\r\n") + TranslateText(Text);
  };
  // Every view after the suspension says so: until the restart (or, on
  // Windows 7, until the user resumes it) the disk key is not sealed.
  if (Outcome.BitLockerNote != nullptr) {
    add(Outcome.BitLockerNote);
  }
  if (Outcome.Result == RunResult::Completed && Outcome.Me == MeDecision::Unknown) {
    add(texts::MeVersionUnknown);
  }
  RunNoteLabel->SetCaption(notes);
  RunNoteLabel->SetVisible(!notes.empty());
}

void TForm1::ShowGuardText(const wchar_t* Text) {
  if (!FGuardTextShown) {
    FQuestionBounds = QuestionLabel->BoundsRect();
    FGuardTextShown = true;
  }
  QuestionLabel->SetTop(GuardTextTop);
  QuestionLabel->SetHeight(GuardTextHeight);
  QuestionLabel->SetCaption(TranslateText(Text));
  QuestionLabel->Show();
}

void TForm1::ClearGuardRefusal() {
  PublishRunOutcome(RunOutcome());
  if (!FGuardTextShown) {
    return;
  }
  FGuardTextShown = false;
  QuestionLabel->Hide();
  QuestionLabel->SetBoundsRect(FQuestionBounds);
}

void TForm1::StartMeProbe() {
  FMeProbe = std::make_shared<MeProbeAnswer>();
  // The probe runs beside the window: a slow or hanging probe must not keep
  // the window from appearing. It has readers of its own and reaches the
  // window only through its event.
  std::thread([answer = FMeProbe, window = Handle()] {
    TRichEdit versionFile(nullptr);
    TRichEdit versionFw(nullptr);
    answer->Set(ProbeMeVersions(&versionFile, &versionFw));
    RaiseEvent(window, ProbeAnsweredTimer);
  }).detach();
  // Until it answers, the window says why Yes may take a moment.
  RunNoteLabel->SetCaption(TranslateText(texts::CheckingMeVersion));
  RunNoteLabel->Show();
}

void TForm1::ShowProbeAnswered() {
  if (FMeProbe == nullptr || !FMeProbe->Answered()) {
    return;
  }
  // The notes of a run that ended meanwhile stay.
  if (RunNoteLabel->Caption() == TranslateText(texts::CheckingMeVersion)) {
    RunNoteLabel->Hide();
  }
}
