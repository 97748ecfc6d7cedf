// What the window shows beside the run's views: the refusal of a guard
// before the flash, from which the user can fix the cause and press Yes
// again; the notes of a finished run (BitLocker stays suspended until the
// next restart, or on Windows 7 until the user resumes it; the ME firmware
// version could not be read); and, while the ME version probe has not
// answered, that the tool is still checking.
#include <thread>

#include "app/GuardTexts.h"
#include "app/MainForm.h"
#include "app/Texts.h"
#include "app/UpdateEvents.h"
#include "app/UpdateWorker.h"
#include "support/QoMultiLangDll.h"
#include "update/MachineRecord.h"
#include "update/MePreChecks.h"

void TForm1::ShowGuardRefusal(const RunOutcome& Outcome) {
  QuestionLabel->SetCaption(
      TranslateText(Outcome.Result == RunResult::RestartFirst ? texts::RestartFirst : RefusalText(Outcome.Refusal)));
  ShowView(views::ViewId::GuardRefused);
}

void TForm1::SetRunNotes(const RunOutcome& Outcome) {
  String notes;
  const auto add = [&notes](const wchar_t* Text) {
    notes += (notes.empty() ? L"" : L"\r\n") + TranslateText(Text);
  };
  // Every view after the suspension says so: until the restart (or, on
  // Windows 7, until the user resumes it) the disk key is not sealed.
  if (const wchar_t* note = BitLockerNoteText(Outcome.BitLocker)) {
    add(note);
  }
  if (Outcome.Result == RunResult::Completed && Outcome.Me == MeDecision::Unknown) {
    add(texts::MeVersionUnknown);
  }
  RunNoteLabel->SetCaption(notes);
}

void TForm1::StartMeProbe() {
  FMeProbe = std::make_shared<MeProbeAnswer>();
  // A machine that waits for the restart after a flash runs none of the
  // maker's programs: the run answers from the record.
  if (update::IsRestartPending()) {
    FMeProbe->Set(MeDecision::Unknown);
    return;
  }
  // The probe runs beside the window: a slow or hanging probe must not keep
  // the window from appearing. It has readers of its own and reaches the
  // window only through its event.
  std::thread([answer = FMeProbe, window = Handle()] {
    TRichEdit versionFile(nullptr);
    TRichEdit versionFw(nullptr);
    answer->Set(ProbeMeVersions(&versionFile, &versionFw));
    RaiseEvent(window, ProbeAnsweredTimer);
  }).detach();
  // Until it answers, the window says why Yes may take a moment (the start
  // view shows the note).
  RunNoteLabel->SetCaption(TranslateText(texts::CheckingMeVersion));
}

void TForm1::ShowProbeAnswered() {
  if (FMeProbe == nullptr || !FMeProbe->Answered()) {
    return;
  }
  // The notes of a run that ended meanwhile stay.
  if (RunNoteLabel->Caption() == TranslateText(texts::CheckingMeVersion)) {
    // Cleared, not only hidden: the views show the notes whenever there is text.
    RunNoteLabel->SetCaption(L"");
    RunNoteLabel->Hide();
  }
}
