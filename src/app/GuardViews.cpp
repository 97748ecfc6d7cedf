// What the window shows of the guards before the flash: the refusal view,
// from which the user can fix the cause and press Yes again, and the note on
// the completion view that BitLocker stays suspended until the next restart
// (or, on Windows 7, until the user resumes it).
#include "app/FlashGuards.h"
#include "app/MainForm.h"
#include "app/Texts.h"
#include "gui/controls/GsButton.h"
#include "support/QoMultiLangDll.h"

namespace {

// Below the start screen's note, above the button band; room for the
// longest refusal in a Thai or German font.
constexpr int GuardTextTop = 215;
constexpr int GuardTextHeight = 110;

}  // namespace

void TForm1::ShowGuardRefusal() {
  const wchar_t* text = RefusalText(LastFlashRefusal());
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

void TForm1::ShowBitLockerNote() {
  if (const wchar_t* note = BitLockerNote()) {
    ShowGuardText(note);
  }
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
  ResetFlashGuards();
  if (!FGuardTextShown) {
    return;
  }
  FGuardTextShown = false;
  QuestionLabel->Hide();
  QuestionLabel->SetBoundsRect(FQuestionBounds);
}
