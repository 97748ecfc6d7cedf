// The main window in-process on real windows: its creation with and without
// the ME driver, the layout table and the Thai font rule, the controller's
// events delivered as WM_TIMER messages, the file choice, the update guard
// around a real run against the board simulator, dragging, and the restart.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "AppTestSupport.h"
#include "update/FlashGuards.h"
#include "app/MainForm.h"
#include "app/ProcessValues.h"
#include "app/Texts.h"
#include "app/UpdateEvents.h"
#include "app/UpdateWorker.h"
#include "app/Views.h"
#include "gui/controls/GsButton.h"
#include "gui/controls/GsImage.h"
#include "platform/Handles.h"
#include "platform/Seams.h"
#include "support/QoMultiLangDll.h"

using namespace platform::seams;
using apptest::TestKit;

namespace {

// The test language library's steering exports.
template <class F>
F LangProc(const char* Name) {
  HMODULE module = GetModuleHandleW((apptest::LangLengthsFolder() + L"QoMultiLang.dll").c_str());
  return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, Name)));
}
void SetLanguage(const wchar_t* Name) {
  LangProc<void (*)(const wchar_t*, BOOL)>("TestSetLangName")(Name, TRUE);
}
void SetTranslation(const wchar_t* Source, const wchar_t* Translation) {
  LangProc<void (*)(const wchar_t*, const wchar_t*)>("TestSetTranslation")(Source, Translation);
}

// A German catalogue for the texts these tests look at; the title, version
// and per-cent texts are in it too, and must not be used.
const std::pair<const wchar_t*, const wchar_t*> Catalogue[] = {
    {texts::No, L"Nein"},
    {texts::Yes, L"Ja"},
    {texts::Browse, L"Durchsuchen"},
    {texts::Exit, L"Beenden"},
    {texts::SelectBiosFile, L"BIOS-Datei ausw\u00E4hlen."},
    {texts::Note2, L"Das Aktualisieren kann dauern."},
    {texts::NoMeDriver, L"Bitte installieren Sie zuerst den ME-Treiber."},
    {texts::DoNotShutDown, L"Schalten Sie das System NICHT aus."},
    {texts::Completed, L"Fertig. Neu starten?"},
    {texts::UpdateFailed, L"Aktualisierung fehlgeschlagen."},
    {texts::WrongFile, L"Falsche BIOS-Datei."},
    {texts::WaitSteps[0], L"Bitte warten ."},
    {texts::WaitSteps[1], L"Bitte warten .."},
    {texts::OnBattery, L"Bitte schlie\u00DFen Sie das Netzteil an."},
    {texts::BatteryLow, L"Der Akku ist zu schwach."},
    {texts::PowerUnreadable, L"Der Energiestatus ist unbekannt."},
    {texts::BitLockerNotSuspended, L"BitLocker konnte nicht angehalten werden."},
    {texts::BitLockerUnreadable, L"Der BitLocker-Status ist unbekannt."},
    {texts::BitLockerSuspended, L"BitLocker ist bis zum Neustart angehalten."},
    {texts::BitLockerNoRestartCount, L"Dieses Windows h\u00E4lt BitLocker nicht f\u00FCr einen Neustart an."},
    {texts::BitLockerStaysSuspended, L"BitLocker bleibt angehalten."},
    {texts::CheckingMeVersion, L"Die ME-Version wird gepr\u00FCft."},
    {texts::MeVersionUnknown, L"Die ME-Version ist unbekannt."},
    {texts::MeUpdateFailed, L"BIOS neu, ME fehlgeschlagen. Neu starten?"},
    {texts::Title, L"Titel"},
    {texts::Version, L"Version"},
};

class FormTest : public ::testing::Test {
protected:
  void SetUp() override {
    FlashProgress = 0;
    FinishProgress = 0;
    FinishProgressCaptured = false;
    SelectedBiosFile.clear();
    LargeBiosFile = false;
    PublishRunOutcome(RunOutcome());
    for (const auto& entry : Catalogue) {
      SetTranslation(entry.first, entry.second);
    }
  }

  void TearDown() override {
    delete FForm;
    Form1 = nullptr;
    for (const auto& entry : Catalogue) {
      SetTranslation(entry.first, nullptr);
    }
    SetLanguage(L"English");
  }

  // Makes the window as the application does, in a kit with the board
  // simulator and the skin; the ME driver's value is there when Driver is.
  void Create(bool Driver = true, const wchar_t* Language = L"English",
              const apptest::BoardSettings& Board = apptest::BoardSettings()) {
    FKit = std::make_unique<TestKit>(Board, L"form kit");
    FKit->AddSkin();
    FFolder.emplace(ToolFolderSeam, ToolFolderFn([this] { return FKit->Path(); }));
    FAmt.Make(Driver);
    FMe.Remove();
    SetLanguage(Language);
    FForm = new TForm1(nullptr);
    Form1 = FForm;
    // Stands for the form's own window procedure: records what reaches it,
    // and keeps the system's caption drag (a modal loop) out of the test.
    FOwnProc = FForm->WindowProc();
    FForm->SetWindowProc([this](TMessage& Message) {
      FReached.push_back(Message.Msg);
      if (Message.Msg == WM_NCLBUTTONDOWN) {
        FDragHitTest = Message.WParam;
        return;
      }
      FOwnProc(Message);
    });
    FForm->AfterConstruction();
    FForm->Show();
    UpdateWindow(FForm->Handle());
  }

  HWND Window() { return FForm->Handle(); }
  void Event(UINT_PTR Id) { SendMessageW(Window(), WM_TIMER, Id, 0); }
  bool Reached(UINT Msg) const { return std::find(FReached.begin(), FReached.end(), Msg) != FReached.end(); }
  // Takes an armed timer off the window; true when it was armed.
  bool TakeTimer(UINT_PTR Id) { return KillTimer(Window(), Id) != FALSE; }

  // A click as the mouse makes it: down and up over the button's window.
  static void Click(TWinControl* Control) {
    HWND button = Control->Handle();
    SendMessageW(button, WM_MOUSEMOVE, 0, MAKELPARAM(5, 5));
    SendMessageW(button, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
    SendMessageW(button, WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
  }

  // Hands the messages posted to the window by the worker and the probe to
  // its procedure in their order, as the message loop does.
  void DeliverPosted() {
    MSG message;
    while (PeekMessageW(&message, Window(), UpdateEventMessage, UpdateEventMessage, PM_REMOVE)) {
      DispatchMessageW(&message);
    }
  }

  // Waits (on the worker, not on a timer) until the run started by Yes has
  // posted its result event and the window armed it; takes the timer off
  // and answers its event, 0 when none came.
  UINT_PTR TakeRaisedEvent() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
      DeliverPosted();
      for (UINT_PTR id : {FinishTimer, FailTimer, WrongFileTimer, GuardRefusedTimer}) {
        if (TakeTimer(id)) {
          return id;
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ADD_FAILURE() << "the worker raised no event";
    return 0;
  }
  // The same, and the event delivered.
  UINT_PTR WaitForEvent() {
    const UINT_PTR id = TakeRaisedEvent();
    if (id != 0) {
      Event(id);
    }
    return id;
  }

  // Chooses File in Browse's dialog (or cancels with an empty one).
  void Browse(const String& File) {
    ScopedSeam dialog(OpenDialogSeam, OpenDialogFn([File](OPENFILENAMEW& Ofn) {
      if (File.empty()) {
        return false;
      }
      lstrcpynW(Ofn.lpstrFile, File.c_str(), static_cast<int>(Ofn.nMaxFile));
      return true;
    }));
    Click(FForm->BrowseButton);
  }

  // Parents first, so they are put back last.
  apptest::SavedMeKey FIntel{L"Software\\Intel"};
  apptest::SavedMeKey FAmt{L"Software\\Intel\\AMT"};
  apptest::SavedMeKey FMe{L"Software\\Intel\\ME"};
  std::unique_ptr<TestKit> FKit;
  std::optional<ScopedSeam<ToolFolderFn>> FFolder;
  TForm1* FForm = nullptr;
  TWndMethod FOwnProc;
  std::vector<UINT> FReached;
  std::optional<WPARAM> FDragHitTest;
};

// ---------------------------------------------------------------------------
TEST_F(FormTest, CreationWithTheDriverBuildsTheSkinAndRunsTheProbe) {
  Create(true);
  wchar_t text[64] = {};
  GetWindowTextW(Window(), text, 64);
  EXPECT_STREQ(text, L"BIOS update tool");
  EXPECT_EQ(FForm->Caption(), L"Update");
  const LONG style = GetWindowLongW(Window(), GWL_STYLE);
  EXPECT_EQ(style & (WS_CAPTION | WS_THICKFRAME | WS_BORDER), 0);

  // The window is the background picture: its size, and its non-magenta pixels.
  TBitmap* background = FForm->BackgroundImage->Picture()->Bitmap();
  ASSERT_FALSE(background->Empty());
  EXPECT_NE(background->Width(), 493);
  RECT window = {};
  GetWindowRect(Window(), &window);
  EXPECT_EQ(window.right - window.left, background->Width());
  EXPECT_EQ(window.bottom - window.top, background->Height());
  EXPECT_EQ(FForm->ClientWidth(), background->Width());
  HRGN region = CreateRectRgn(0, 0, 0, 0);
  ASSERT_EQ(GetWindowRgn(Window(), region), COMPLEXREGION);
  int inside = 0;
  int outside = 0;
  for (int y = 0; y < background->Height(); y += 3) {
    const auto* row = static_cast<const std::uint8_t*>(background->ScanLine(y));
    for (int x = 0; x < background->Width(); x += 3) {
      const std::uint8_t* p = row + x * 4;
      const bool magenta = p[0] == 255 && p[1] == 0 && p[2] == 255;
      EXPECT_EQ(PtInRegion(region, x, y) != FALSE, !magenta) << x << "," << y;
      (magenta ? outside : inside)++;
    }
  }
  DeleteObject(region);
  EXPECT_GT(inside, 0);
  EXPECT_GT(outside, 0);

  // The start screen.
  EXPECT_TRUE(FForm->MessageLabel->Visible());
  EXPECT_TRUE(FForm->Edit1->Visible());
  EXPECT_TRUE(FForm->BrowseButton->Visible());
  EXPECT_TRUE(FForm->NoteLabel2->Visible());
  EXPECT_EQ(FForm->NoteLabel2->Top(), 120);
  EXPECT_FALSE(FForm->YesButton->Enabled());
  EXPECT_TRUE(FForm->NoButton->Enabled());

  // The probe runs beside the window, which says so until it answers.
  EXPECT_TRUE(FForm->RunNoteLabel->Visible());
  EXPECT_EQ(FForm->RunNoteLabel->Caption(), L"Die ME-Version wird gepr\u00FCft.");
  ASSERT_NE(FForm->MeProbe(), nullptr);
  EXPECT_EQ(FForm->MeProbe()->Wait(60000), MeDecision::Needed);
  Event(ProbeAnsweredTimer);
  EXPECT_FALSE(FForm->RunNoteLabel->Visible());

  // The controller is in place: erasing never reaches the form's own procedure.
  FReached.clear();
  SendMessageW(Window(), WM_ERASEBKGND, reinterpret_cast<WPARAM>(GetDC(Window())), 0);
  EXPECT_FALSE(Reached(WM_ERASEBKGND));
  Event(FailTimer);
  EXPECT_TRUE(Reached(WM_TIMER));
  EXPECT_TRUE(FForm->QuestionLabel->Visible());

  // The probe ran beside the window: in the kit, the board's ME firmware is
  // older than the image.
  const auto journal = FKit->Journal();
  ASSERT_FALSE(journal.empty());
  EXPECT_EQ(journal[0].Program, L"fwprobe.bat");
  EXPECT_FALSE(apptest::FileExists(FKit->Path() + L"version_file"));
}

TEST_F(FormTest, CreationWithoutTheDriverShowsOnlyTheNotice) {
  Create(false);
  EXPECT_FALSE(FForm->MessageLabel->Visible());
  EXPECT_FALSE(FForm->Edit1->Visible());
  EXPECT_FALSE(FForm->BrowseButton->Visible());
  EXPECT_TRUE(FForm->NoteLabel2->Visible());
  EXPECT_EQ(FForm->NoteLabel2->Caption(), L"Bitte installieren Sie zuerst den ME-Treiber.");
  EXPECT_EQ(FForm->NoteLabel2->Top(), 53);
  EXPECT_FALSE(FForm->YesButton->Enabled());
  EXPECT_TRUE(FForm->NoButton->Enabled());
  // No probe, no controller.
  EXPECT_TRUE(FKit->Journal().empty());
  EXPECT_EQ(FForm->MeProbe(), nullptr);
  FReached.clear();
  Event(FailTimer);
  EXPECT_FALSE(FForm->QuestionLabel->Visible());
  SendMessageW(Window(), WM_ERASEBKGND, reinterpret_cast<WPARAM>(GetDC(Window())), 0);
  EXPECT_TRUE(Reached(WM_ERASEBKGND));

  std::vector<UINT> exits;
  ScopedSeam exit(ExitProcessSeam, ExitProcessFn([&exits](UINT Code) { exits.push_back(Code); }));
  Click(FForm->NoButton);
  EXPECT_EQ(exits, std::vector<UINT>{0});
}

TEST_F(FormTest, AVersionFileThatCannotBeReadMeansNoMeUpdateAndCreationGoesOn) {
  std::vector<String> boxes;
  ScopedSeam box(MessageBoxSeam, MessageBoxFn([&boxes](HWND, const String& Text, const String&, UINT) {
    boxes.push_back(Text);
    return IDOK;
  }));
  apptest::BoardSettings board;
  // The probe tool cannot read a board without a model: no version files.
  // The probe answers that it does not know; it raises no error.
  board.Model = "";
  Create(true, L"English", board);
  ASSERT_NE(FForm->MeProbe(), nullptr);
  EXPECT_EQ(FForm->MeProbe()->Wait(60000), MeDecision::Unknown);
  EXPECT_TRUE(boxes.empty());
  // The controller stays installed.
  Event(WrongFileTimer);
  EXPECT_EQ(FForm->QuestionLabel->Caption(), L"Falsche BIOS-Datei.");
}

// ---------------------------------------------------------------------------
struct Place {
  const char* Name;
  TControl* Control;
  int Left, Top, Width, Height;
  bool Shown;
};

TEST_F(FormTest, LayoutPlacesEveryWidgetWithItsTextAndFont) {
  Create(true);
  TForm1& f = *FForm;
  const TBitmap* face = f.NoButton->Appearance()->Raised();
  const TBitmap* logo = f.LogoImage->Picture()->Bitmap();
  ASSERT_FALSE(face->Empty());
  ASSERT_FALSE(logo->Empty());
  const Place places[] = {
      {"NoButton", f.NoButton, 365, 348, face->Width(), face->Height(), true},
      {"YesButton", f.YesButton, 244, 348, face->Width(), face->Height(), true},
      {"RestartButton", f.RestartButton, 244, 348, face->Width(), face->Height(), false},
      {"BrowseButton", f.BrowseButton, 347, 80, face->Width(), face->Height(), true},
      {"LogoImage", f.LogoImage, 3, 8, logo->Width(), logo->Height(), true},
      {"MessageLabel", f.MessageLabel, 34, 53, 410, 70, true},
      {"Edit1", f.Edit1, 34, 83, 305, 21, true},
      {"NoteLabel1", f.NoteLabel1, 34, 118, 410, 40, false},
      {"NoteLabel2", f.NoteLabel2, 34, 120, 410, 90, true},
      {"NoteLabel3", f.NoteLabel3, 34, 150, 410, 40, false},
      {"NoteLabel4", f.NoteLabel4, 34, 180, 410, 70, false},
      // Says that the ME version probe is still checking.
      {"RunNoteLabel", f.RunNoteLabel, 34, 215, 410, 110, true},
      {"QuestionLabel", f.QuestionLabel, 34, 240, 410, 20, false},
  };
  for (const Place& p : places) {
    SCOPED_TRACE(p.Name);
    EXPECT_EQ(p.Control->Left(), p.Left);
    EXPECT_EQ(p.Control->Top(), p.Top);
    EXPECT_EQ(p.Control->Width(), p.Width);
    EXPECT_EQ(p.Control->Height(), p.Height);
    EXPECT_EQ(p.Control->Visible(), p.Shown);
  }
  for (TLabel* label : {f.MessageLabel, f.NoteLabel1, f.NoteLabel2, f.NoteLabel3, f.NoteLabel4, f.QuestionLabel}) {
    EXPECT_FALSE(label->AutoSize());
    EXPECT_TRUE(label->WordWrap());
  }
  // Auto-sized labels follow their texts.
  struct AutoLabel {
    const char* Name;
    TLabel* Label;
    int Left, Top, FontHeight;
    const wchar_t* Text;
    bool Shown;
  };
  const AutoLabel autoLabels[] = {
      {"TitleLabel", f.TitleLabel, 73, 11, 14, L"Corvault", true},
      {"VersionLabel", f.VersionLabel, 445, 15, 11, L"V4.00.01", true},
      {"PercentLabel", f.PercentLabel, 430, 10, 13, L"0 %", false},
      {"WaitLabel", f.WaitLabel, 34, 104, 15, texts::Wait, false},
  };
  for (const AutoLabel& a : autoLabels) {
    SCOPED_TRACE(a.Name);
    EXPECT_EQ(a.Label->Left(), a.Left);
    EXPECT_EQ(a.Label->Top(), a.Top);
    EXPECT_EQ(a.Label->Font()->Height(), a.FontHeight);
    EXPECT_EQ(a.Label->Caption(), a.Text);
    EXPECT_EQ(a.Label->Visible(), a.Shown);
    EXPECT_TRUE(a.Label->AutoSize());
    EXPECT_FALSE(a.Label->WordWrap());
    EXPECT_GT(a.Label->Width(), 0);
    EXPECT_LT(a.Label->Width(), 430);
  }
  EXPECT_EQ(f.TitleLabel->Font()->Style(), f.Font()->Style() | fsBold);
  EXPECT_FALSE(f.ProgressBar1->Visible());
  EXPECT_FALSE(f.RichEdit1->Visible());

  // Translated texts; the catalogue's title and version are not used.
  EXPECT_EQ(f.NoButton->Caption(), L"Nein");
  EXPECT_EQ(f.YesButton->Caption(), L"Ja");
  EXPECT_EQ(f.RestartButton->Caption(), L"Ja");
  EXPECT_EQ(f.BrowseButton->Caption(), L"Durchsuchen");
  EXPECT_EQ(f.MessageLabel->Caption(), L"BIOS-Datei ausw\u00E4hlen.");
  EXPECT_EQ(f.NoteLabel2->Caption(), L"Das Aktualisieren kann dauern.");
  EXPECT_EQ(f.NoteLabel4->Caption(), texts::Note4);

  // Not Thai: every skin font keeps the factory's 15.
  for (gs::GsButton* button : {f.NoButton, f.YesButton, f.RestartButton, f.BrowseButton}) {
    EXPECT_EQ(button->Font()->Height(), 15);
    EXPECT_EQ(button->TextEffect()->Raised()->Font()->Height(), 15);
    EXPECT_EQ(button->TextEffect()->Hovered()->Font()->Height(), 15);
    EXPECT_TRUE(static_cast<bool>(button->OnClick()));
    EXPECT_TRUE(button->ShowHint());
    EXPECT_EQ(button->Hint(), L"");
    EXPECT_EQ(button->InputBkgnd(), f.BackgroundImage->Picture()->Bitmap());
  }
  for (TLabel* label : {f.MessageLabel, f.NoteLabel2, f.QuestionLabel}) {
    EXPECT_EQ(label->Font()->Height(), 15);
  }
}

TEST_F(FormTest, ThaiEnlargesTheMarkedFontsAndKeepsTheBoxes) {
  Create(true, L"Thai");
  TForm1& f = *FForm;
  for (gs::GsButton* button : {f.NoButton, f.YesButton, f.RestartButton, f.BrowseButton}) {
    gs::GsButtonOuterGlowTextEffect* effect = button->TextEffect();
    EXPECT_EQ(button->Font()->Height(), 18);
    EXPECT_EQ(effect->Raised()->Font()->Height(), 18);
    EXPECT_EQ(effect->Hovered()->Font()->Height(), 18);
    EXPECT_EQ(effect->Disabled()->Font()->Height(), 18);
    // The pressed, focused and active captions keep their size.
    EXPECT_EQ(effect->Sunken()->Font()->Height(), 15);
    EXPECT_EQ(effect->Focused()->Font()->Height(), 15);
    EXPECT_EQ(effect->Active()->Font()->Height(), 15);
  }
  for (TLabel* label : {f.MessageLabel, f.NoteLabel1, f.NoteLabel2, f.NoteLabel3, f.NoteLabel4, f.QuestionLabel,
                        f.WaitLabel}) {
    EXPECT_EQ(label->Font()->Height(), 18);
  }
  EXPECT_EQ(f.TitleLabel->Font()->Height(), 14);
  EXPECT_EQ(f.VersionLabel->Font()->Height(), 11);
  EXPECT_EQ(f.PercentLabel->Font()->Height(), 13);
  // The message and note boxes keep their sizes with the larger font.
  EXPECT_EQ(f.MessageLabel->Width(), 410);
  EXPECT_EQ(f.MessageLabel->Height(), 70);
  EXPECT_EQ(f.NoteLabel2->Height(), 90);
  EXPECT_EQ(f.QuestionLabel->Top(), 240);
}

// ---------------------------------------------------------------------------
TEST_F(FormTest, FlashingViewCreepsFromOneAndStopsAt99) {
  Create(true);
  TForm1& f = *FForm;
  ASSERT_TRUE(StartFlashCreep(Window()));
  DeliverPosted();
  // The creep's first tick is armed by the window itself.
  EXPECT_TRUE(TakeTimer(FlashCreepTimer));
  EXPECT_NE(f.CurrentView(), views::ViewId::Flashing);
  Event(FlashCreepTimer);
  EXPECT_TRUE(f.WaitLabel->Visible());
  EXPECT_EQ(f.WaitLabel->Top(), 104);
  EXPECT_FALSE(f.MessageLabel->Visible());
  EXPECT_TRUE(f.QuestionLabel->Visible());
  EXPECT_EQ(f.QuestionLabel->Top(), 64);
  EXPECT_EQ(f.QuestionLabel->Caption(), L"Schalten Sie das System NICHT aus.");
  EXPECT_TRUE(f.ProgressBar1->Visible());
  EXPECT_EQ(f.ProgressBar1->BoundsRect(), Bounds(34, 138, 385, 17));
  EXPECT_TRUE(f.PercentLabel->Visible());
  EXPECT_EQ(f.PercentLabel->Left(), 426);
  EXPECT_EQ(f.PercentLabel->Top(), 140);
  EXPECT_EQ(f.PercentLabel->Font()->Color(), clWhite);
  EXPECT_EQ(f.PercentLabel->Caption(), L"1 %");
  EXPECT_EQ(f.ProgressBar1->Position(), 1);
  EXPECT_FALSE(f.YesButton->Enabled());
  EXPECT_FALSE(f.Edit1->Visible());
  EXPECT_FALSE(f.BrowseButton->Visible());
  EXPECT_FALSE(f.NoteLabel2->Visible());
  // The creep re-arms itself, and the wait text starts moving.
  EXPECT_TRUE(TakeTimer(FlashCreepTimer));
  EXPECT_TRUE(TakeTimer(WaitTextTimer));
  Event(WaitTextTimer);
  EXPECT_EQ(f.WaitLabel->Caption(), L"Bitte warten .");
  Event(WaitTextTimer);
  EXPECT_EQ(f.WaitLabel->Caption(), L"Bitte warten ..");
  EXPECT_TRUE(TakeTimer(WaitTextTimer));

  FlashProgress = 97;
  for (int tick = 0; tick < 4; ++tick) {
    Event(FlashCreepTimer);
  }
  EXPECT_EQ(FlashProgress, 99);
  EXPECT_EQ(f.ProgressBar1->Position(), 99);
  EXPECT_EQ(f.PercentLabel->Caption(), L"99 %");
  ASSERT_TRUE(StopFlashCreep(Window()));
  DeliverPosted();
  EXPECT_FALSE(TakeTimer(FlashCreepTimer));
}

TEST_F(FormTest, FinishingFromZeroTakes25StepsAndCompletesAtThe26th) {
  Create(true);
  TForm1& f = *FForm;
  for (int tick = 1; tick <= 25; ++tick) {
    Event(FinishTimer);
    ASSERT_EQ(f.ProgressBar1->Position(), tick * 4);
    ASSERT_TRUE(TakeTimer(FinishTimer));
    ASSERT_FALSE(f.RestartButton->Visible());
  }
  EXPECT_EQ(f.PercentLabel->Caption(), L"100 %");
  EXPECT_FALSE(f.NoButton->Enabled());
  // The flashing view never came: bar and per-cent stayed hidden.
  EXPECT_FALSE(f.ProgressBar1->Visible());
  EXPECT_FALSE(f.PercentLabel->Visible());
  Event(FinishTimer);
  EXPECT_FALSE(TakeTimer(FinishTimer));
  EXPECT_TRUE(f.MessageLabel->Visible());
  EXPECT_EQ(f.MessageLabel->Caption(), L"Fertig. Neu starten?");
  EXPECT_FALSE(f.WaitLabel->Visible());
  EXPECT_FALSE(f.QuestionLabel->Visible());
  EXPECT_FALSE(f.YesButton->Visible());
  EXPECT_TRUE(f.RestartButton->Visible());
  EXPECT_TRUE(f.NoButton->Enabled());
  EXPECT_TRUE(f.NoteLabel2->Visible());
  EXPECT_EQ(FinishProgress, 0);
}

TEST_F(FormTest, FinishingFrom99ReachesHundredAtOnceAndCompletesNext) {
  Create(true);
  TForm1& f = *FForm;
  f.ProgressBar1->SetPosition(99);
  Event(FinishTimer);
  EXPECT_EQ(f.ProgressBar1->Position(), 100);
  EXPECT_EQ(f.PercentLabel->Caption(), L"100 %");
  EXPECT_FALSE(f.RestartButton->Visible());
  Event(FinishTimer);
  EXPECT_TRUE(f.RestartButton->Visible());
}

class FailureViewTest : public FormTest,
                        public ::testing::WithParamInterface<std::pair<UINT_PTR, const wchar_t*>> {};

TEST_P(FailureViewTest, MovesTheQuestionAndOffersExit) {
  const auto [event, text] = GetParam();
  Create(true);
  TForm1& f = *FForm;
  Event(event);
  EXPECT_EQ(f.QuestionLabel->Top(), 53);
  EXPECT_EQ(f.QuestionLabel->Caption(), text);
  EXPECT_TRUE(f.QuestionLabel->Visible());
  EXPECT_EQ(f.MessageLabel->Top(), 83);
  EXPECT_FALSE(f.MessageLabel->Visible());
  for (TControl* hidden : std::initializer_list<TControl*>{f.Edit1, f.BrowseButton, f.NoteLabel1, f.NoteLabel2,
                                                           f.NoteLabel3, f.WaitLabel, f.ProgressBar1,
                                                           f.PercentLabel, f.YesButton}) {
    EXPECT_FALSE(hidden->Visible()) << testing::PrintToString(hidden->Name());
  }
  EXPECT_TRUE(f.NoButton->Enabled());
  EXPECT_EQ(f.NoButton->Caption(), L"Beenden");

  SetTimer(Window(), FinishTimer, 100000, nullptr);
  std::vector<UINT> exits;
  ScopedSeam exit(ExitProcessSeam, ExitProcessFn([&exits](UINT Code) { exits.push_back(Code); }));
  Click(f.NoButton);
  EXPECT_EQ(exits, std::vector<UINT>{0});
  // Exit stopped the timers first.
  EXPECT_FALSE(TakeTimer(FinishTimer));
}

INSTANTIATE_TEST_SUITE_P(Events, FailureViewTest,
                         ::testing::Values(std::make_pair(static_cast<UINT_PTR>(FailTimer),
                                                          L"Aktualisierung fehlgeschlagen."),
                                           std::make_pair(static_cast<UINT_PTR>(WrongFileTimer),
                                                          L"Falsche BIOS-Datei.")));

TEST_F(FormTest, ACreepTickAfterTheStopChangesNothing) {
  Create(true);
  TForm1& f = *FForm;
  StartFlashCreep(Window());
  DeliverPosted();
  Event(FlashCreepTimer);
  StopFlashCreep(Window());
  DeliverPosted();
  EXPECT_FALSE(TakeTimer(FlashCreepTimer));
  Event(FinishTimer);
  Event(FinishTimer);
  const int position = f.ProgressBar1->Position();
  const String percent = f.PercentLabel->Caption();
  f.QuestionLabel->Hide();
  // A tick still queued at the stop.
  Event(FlashCreepTimer);
  EXPECT_EQ(f.ProgressBar1->Position(), position);
  EXPECT_EQ(f.PercentLabel->Caption(), percent);
  EXPECT_FALSE(f.QuestionLabel->Visible());
  EXPECT_FALSE(TakeTimer(FlashCreepTimer));
  EXPECT_TRUE(TakeTimer(FinishTimer));
}

// The worker's thread posts the creep's start and stop and the run's event;
// the window's thread takes them in that order, so the stop is handled
// before the final event, and only the window arms its timers.
TEST_F(FormTest, TheWorkersPostsAreHandledInTheirOrderOnTheWindowsThread) {
  struct Case {
    const char* Name;
    int TicksBeforeTheStop;
    views::ViewId RunUp;
    views::ViewId Final;
  };
  const Case cases[] = {
      {"flash over before the first tick", 0, views::ViewId::QuickRunUp, views::ViewId::QuickCompleted},
      {"two ticks of the flashing view", 2, views::ViewId::RunUp, views::ViewId::Completed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    FlashProgress = 0;
    FinishProgress = 0;
    FinishProgressCaptured = false;
    Create(true);
    TForm1& f = *FForm;
    const HWND window = Window();
    std::thread([window] { EXPECT_TRUE(StartFlashCreep(window)); }).join();
    DeliverPosted();
    for (int tick = 0; tick < c.TicksBeforeTheStop; ++tick) {
      Event(FlashCreepTimer);
    }
    const int position = f.ProgressBar1->Position();
    EXPECT_EQ(position, c.TicksBeforeTheStop);
    // The flash ends: stop and outcome come one right after the other.
    RunOutcome outcome;
    outcome.Result = RunResult::Completed;
    PublishRunOutcome(outcome);
    std::thread([window] {
      EXPECT_TRUE(StopFlashCreep(window));
      EXPECT_TRUE(RaiseEvent(window, FinishTimer));
    }).join();
    EXPECT_FALSE(TakeTimer(FinishTimer)) << "armed from the worker's thread";
    DeliverPosted();
    EXPECT_FALSE(TakeTimer(FlashCreepTimer)) << "the creep goes on after its stop";
    ASSERT_TRUE(TakeTimer(FinishTimer));
    // Creep ticks that arrive from now on change nothing: the run-up goes
    // its way to the completion.
    Event(FlashCreepTimer);
    EXPECT_EQ(f.ProgressBar1->Position(), position);
    for (int tick = 0; tick < 30 && f.CurrentView() != c.Final; ++tick) {
      Event(FinishTimer);
      const views::ViewId view = f.CurrentView();
      const int bar = f.ProgressBar1->Position();
      if (tick == 0) {
        ASSERT_EQ(view, c.RunUp);
      }
      Event(FlashCreepTimer);
      ASSERT_EQ(f.CurrentView(), view);
      ASSERT_EQ(f.ProgressBar1->Position(), bar);
    }
    EXPECT_EQ(f.CurrentView(), c.Final);
    EXPECT_FALSE(TakeTimer(FlashCreepTimer));
    delete FForm;
    FForm = nullptr;
    Form1 = nullptr;
  }
}

// ---------------------------------------------------------------------------
TEST_F(FormTest, BrowseProbesTheSizeAndEnablesYes) {
  Create(true);
  TForm1& f = *FForm;
  apptest::ScratchFolder files(L"capsules");
  struct Case {
    const wchar_t* Name;
    std::int64_t Size;  // -1: no such file
    bool Large;
  };
  const Case cases[] = {
      {L"exact.cap", LargeBiosFileLimit, false},
      {L"one more.cap", LargeBiosFileLimit + 1, true},
      {L"missing.cap", -1, false},
      {L"small.cap", 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(String(c.Name)));
    const String path = files.Path() + c.Name;
    if (c.Size >= 0) {
      HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
      LARGE_INTEGER size;
      size.QuadPart = c.Size;
      SetFilePointerEx(file, size, nullptr, FILE_BEGIN);
      SetEndOfFile(file);
      CloseHandle(file);
      EXPECT_EQ(ProbeFileSize(path), c.Size);
    } else {
      EXPECT_EQ(ProbeFileSize(path), -1);
    }
    f.YesButton->SetEnabled(false);
    LargeBiosFile = !c.Large;
    Browse(path);
    EXPECT_EQ(f.Edit1->Text(), path);
    EXPECT_EQ(SelectedBiosFile, path);
    EXPECT_EQ(LargeBiosFile, c.Large);
    EXPECT_TRUE(f.YesButton->Enabled());
  }

  // Cancelling keeps path, flag and Yes as they were.
  const String before = SelectedBiosFile;
  f.YesButton->SetEnabled(false);
  Browse(L"");
  EXPECT_EQ(SelectedBiosFile, before);
  EXPECT_FALSE(f.YesButton->Enabled());

  // Typing into the box does not change the chosen file.
  SetFocus(f.Edit1->Handle());
  for (wchar_t c : String(L"X.cap")) {
    SendMessageW(f.Edit1->Handle(), WM_CHAR, c, 0);
  }
  EXPECT_NE(f.Edit1->Text(), before);
  EXPECT_EQ(SelectedBiosFile, before);
}

TEST_F(FormTest, AnUpdateRunRefusesToCloseUntilItsViewIsShown) {
  Create(true);
  TForm1& f = *FForm;
  const String capsule = FKit->Path() + L"bios.cap";
  TestKit::MakeCapsule(capsule, "SIMBOARD-TEST", "PAYLOAD");
  Browse(capsule);
  Click(f.YesButton);
  EXPECT_FALSE(f.YesButton->Enabled());
  EXPECT_FALSE(f.NoButton->Enabled());
  EXPECT_TRUE(f.UpdateInProgress());
  // Neither closing the window nor ending the session while the run goes on.
  f.Close();
  EXPECT_TRUE(IsWindowVisible(Window()));
  EXPECT_NE(f.YesButton, nullptr);
  EXPECT_EQ(SendMessageW(Window(), WM_QUERYENDSESSION, 0, 0), FALSE);

  EXPECT_EQ(WaitForEvent(), static_cast<UINT_PTR>(FinishTimer));
  EXPECT_EQ(apptest::ReadTextFile(FKit->RomFile()), "PAYLOAD");
  // The run-up is still part of the run.
  EXPECT_TRUE(f.UpdateInProgress());
  while (!f.RestartButton->Visible()) {
    Event(FinishTimer);
  }
  EXPECT_FALSE(f.UpdateInProgress());
  EXPECT_NE(SendMessageW(Window(), WM_QUERYENDSESSION, 0, 0), FALSE);
  // Now the window may close: the background, logo, Yes and No go first.
  FForm->SetOnClose([this](TObject* Sender, TCloseAction& Action) {
    FForm->FormClose(Sender, Action);
    Action = caHide;
  });
  f.Close();
  EXPECT_EQ(f.YesButton, nullptr);
  EXPECT_EQ(f.NoButton, nullptr);
  EXPECT_EQ(f.BackgroundImage, nullptr);
  EXPECT_EQ(f.LogoImage, nullptr);
  EXPECT_EQ(f.RestartButton->InputBkgnd(), nullptr);
}

TEST_F(FormTest, NothingStartsASecondRunOrChangesTheFileUntilTheRunIsOver) {
  Create(true);
  TForm1& f = *FForm;
  const String capsule = FKit->Path() + L"bios.cap";
  TestKit::MakeCapsule(capsule, "SIMBOARD-TEST", "PAYLOAD");
  const String other = FKit->Path() + L"other.cap";
  TestKit::MakeCapsule(other, "SIMBOARD-TEST", "OTHER PAYLOAD");
  Browse(capsule);
  Click(f.YesButton);
  EXPECT_FALSE(f.BrowseButton->Enabled());

  // Browse and Yes, clicked however they are reached, while the run goes on.
  int dialogs = 0;
  {
    ScopedSeam dialog(OpenDialogSeam, OpenDialogFn([&dialogs, &other](OPENFILENAMEW& Ofn) {
      ++dialogs;
      lstrcpynW(Ofn.lpstrFile, other.c_str(), static_cast<int>(Ofn.nMaxFile));
      return true;
    }));
    f.OnClick(f.BrowseButton);
    f.OnClick(f.YesButton);
  }
  EXPECT_EQ(dialogs, 0);
  EXPECT_EQ(SelectedBiosFile, capsule);
  EXPECT_EQ(f.Edit1->Text(), capsule);
  EXPECT_FALSE(f.YesButton->Enabled());

  EXPECT_EQ(WaitForEvent(), static_cast<UINT_PTR>(FinishTimer));
  // One run: a second worker would have started its driver installer at
  // once, long before the first one got to its flash.
  int installs = 0;
  int flashes = 0;
  for (const auto& run : FKit->Journal()) {
    installs += run.Program == L"QoUpIoIns.exe" ? 1 : 0;
    if (!run.Arguments.empty() && run.Arguments[0] == L"-FlashBIOS") {
      ++flashes;
      // The run's private copy of the file chosen first.
      EXPECT_EQ(run.Arguments.at(1).substr(run.Arguments.at(1).rfind(L'\\')), L"\\bios.cap");
    }
  }
  EXPECT_EQ(installs, 1);
  EXPECT_EQ(flashes, 1);
  EXPECT_EQ(apptest::ReadTextFile(FKit->RomFile()), "PAYLOAD");
}

TEST_F(FormTest, AWrongCapsuleEndsTheRunWithTheFailureView) {
  Create(true);
  TForm1& f = *FForm;
  const String capsule = FKit->Path() + L"other board.cap";
  TestKit::MakeCapsule(capsule, "OTHER-BOARD", "PAYLOAD");
  Browse(capsule);
  Click(f.YesButton);
  EXPECT_EQ(WaitForEvent(), static_cast<UINT_PTR>(WrongFileTimer));
  EXPECT_EQ(f.QuestionLabel->Caption(), L"Falsche BIOS-Datei.");
  EXPECT_FALSE(f.UpdateInProgress());
  EXPECT_FALSE(apptest::FileExists(FKit->RomFile()));
}

TEST_F(FormTest, TheBackgroundDragsTheWindowWithTheLeftButtonOnly) {
  Create(true);
  const LPARAM point = MAKELPARAM(250, 300);
  SendMessageW(Window(), WM_RBUTTONDOWN, MK_RBUTTON, point);
  SendMessageW(Window(), WM_RBUTTONUP, 0, point);
  EXPECT_FALSE(FDragHitTest.has_value());
  SendMessageW(Window(), WM_LBUTTONDOWN, MK_LBUTTON, point);
  SendMessageW(Window(), WM_LBUTTONUP, 0, point);
  ASSERT_TRUE(FDragHitTest.has_value());
  EXPECT_EQ(*FDragHitTest, static_cast<WPARAM>(HTCAPTION));
}

TEST_F(FormTest, RestartAsksTheSystemAndARefusalChangesNothing) {
  Create(true);
  TForm1& f = *FForm;
  f.ProgressBar1->SetPosition(100);
  Event(FinishTimer);
  ASSERT_TRUE(f.RestartButton->Visible());
  int requests = 0;
  ScopedSeam restart(RestartSeam, RestartFn([&requests] {
    ++requests;
    return false;
  }));
  Click(f.RestartButton);
  EXPECT_EQ(requests, 1);
  EXPECT_TRUE(f.RestartButton->Visible());
  EXPECT_TRUE(f.NoButton->Enabled());
  EXPECT_EQ(f.MessageLabel->Caption(), L"Fertig. Neu starten?");
}

// ---------------------------------------------------------------------------
// The guards before the flash, as the window shows them.

// A laptop's power supply as Windows reports it.
PowerStatusFn LaptopPower(const BYTE& AcLine, BYTE Percent) {
  return [&AcLine, Percent](SYSTEM_POWER_STATUS& Status) {
    Status = {};
    Status.ACLineStatus = AcLine;
    Status.BatteryFlag = 1;  // high
    Status.BatteryLifePercent = Percent;
    return true;
  };
}

std::size_t FlashRuns(const TestKit& Kit) {
  std::size_t flashes = 0;
  for (const auto& run : Kit.Journal()) {
    flashes += !run.Arguments.empty() && run.Arguments[0] == L"-FlashBIOS";
  }
  return flashes;
}

TEST_F(FormTest, ARefusalOnBatteryKeepsTheFileAndYesOnTheAdapterFlashesOnce) {
  Create(true);
  TForm1& f = *FForm;
  const String capsule = FKit->Path() + L"bios.cap";
  TestKit::MakeCapsule(capsule, "SIMBOARD-TEST", "PAYLOAD");
  BYTE acLine = 0;
  ScopedSeam power(PowerStatusSeam, LaptopPower(acLine, 50));
  int suspensions = 0;
  ScopedSeam state(BitLockerStateSeam, BitLockerStateFn([] { return BitLockerState::Protected; }));
  ScopedSeam bitLocker(BitLockerSuspendSeam, BitLockerSuspendFn([&suspensions] {
                         ++suspensions;
                         return BitLockerSuspension::Suspended;
                       }));
  Browse(capsule);
  Click(f.YesButton);
  EXPECT_EQ(WaitForEvent(), static_cast<UINT_PTR>(GuardRefusedTimer));
  EXPECT_EQ(FlashRuns(*FKit), 0u);
  EXPECT_FALSE(apptest::FileExists(FKit->RomFile()));
  EXPECT_EQ(suspensions, 0);
  // Why, with the file still chosen and every way on open.
  EXPECT_TRUE(f.QuestionLabel->Visible());
  EXPECT_EQ(f.QuestionLabel->Caption(), L"Bitte schlie\u00DFen Sie das Netzteil an.");
  EXPECT_TRUE(f.MessageLabel->Visible());
  EXPECT_TRUE(f.Edit1->Visible());
  EXPECT_EQ(f.Edit1->Text(), capsule);
  EXPECT_EQ(SelectedBiosFile, capsule);
  EXPECT_TRUE(f.BrowseButton->Visible());
  EXPECT_TRUE(f.BrowseButton->Enabled());
  EXPECT_TRUE(f.YesButton->Visible());
  EXPECT_TRUE(f.YesButton->Enabled());
  EXPECT_TRUE(f.NoButton->Enabled());
  EXPECT_EQ(f.NoButton->Caption(), L"Nein");
  EXPECT_FALSE(f.UpdateInProgress());
  EXPECT_NE(SendMessageW(Window(), WM_QUERYENDSESSION, 0, 0), FALSE);

  // The adapter goes in; Yes again.
  acLine = 1;
  Click(f.YesButton);
  EXPECT_FALSE(f.QuestionLabel->Visible());
  EXPECT_TRUE(f.UpdateInProgress());
  EXPECT_EQ(WaitForEvent(), static_cast<UINT_PTR>(FinishTimer));
  EXPECT_EQ(FlashRuns(*FKit), 1u);
  EXPECT_EQ(apptest::ReadTextFile(FKit->RomFile()), "PAYLOAD");
  EXPECT_EQ(suspensions, 1);
  while (!f.RestartButton->Visible()) {
    Event(FinishTimer);
  }
  EXPECT_EQ(f.MessageLabel->Caption(), L"Fertig. Neu starten?");
  EXPECT_TRUE(f.RunNoteLabel->Visible());
  EXPECT_EQ(f.RunNoteLabel->Caption(), L"BitLocker ist bis zum Neustart angehalten.");
  EXPECT_FALSE(f.UpdateInProgress());
}

TEST_F(FormTest, EveryRefusalSaysWhyBetweenTheNoteAndTheButtons) {
  Create(true);
  TForm1& f = *FForm;
  const String capsule = FKit->Path() + L"bios.cap";
  TestKit::MakeCapsule(capsule, "SIMBOARD-TEST", "PAYLOAD");
  Browse(capsule);
  const BYTE online = 1;
  const BYTE offline = 0;
  struct Case {
    PowerStatusFn Power;
    BitLockerState State;
    BitLockerSuspension Suspension;
    const wchar_t* Shown;
  };
  const Case cases[] = {
      {LaptopPower(offline, 80), BitLockerState::NotProtected, BitLockerSuspension::Refused,
       L"Bitte schlie\u00DFen Sie das Netzteil an."},
      {LaptopPower(online, 9), BitLockerState::NotProtected, BitLockerSuspension::Refused,
       L"Der Akku ist zu schwach."},
      {[](SYSTEM_POWER_STATUS&) { return false; }, BitLockerState::NotProtected, BitLockerSuspension::Refused,
       L"Der Energiestatus ist unbekannt."},
      {LaptopPower(online, 80), BitLockerState::Protected, BitLockerSuspension::Refused,
       L"BitLocker konnte nicht angehalten werden."},
      {LaptopPower(online, 80), BitLockerState::Unreadable, BitLockerSuspension::Refused,
       L"Der BitLocker-Status ist unbekannt."},
      {LaptopPower(online, 80), BitLockerState::Protected, BitLockerSuspension::Unreadable,
       L"Der BitLocker-Status ist unbekannt."},
      {LaptopPower(online, 80), BitLockerState::Protected, BitLockerSuspension::RefusedNoRestartCount,
       L"Dieses Windows h\u00E4lt BitLocker nicht f\u00FCr einen Neustart an."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(String(c.Shown)));
    ScopedSeam power(PowerStatusSeam, c.Power);
    ScopedSeam state(BitLockerStateSeam, BitLockerStateFn([&c] { return c.State; }));
    ScopedSeam bitLocker(BitLockerSuspendSeam, BitLockerSuspendFn([&c] { return c.Suspension; }));
    // What the worker does right before the flash, and what it publishes.
    RunOutcome outcome;
    outcome.Result = RunResult::GuardRefused;
    outcome.Refusal = PassFlashGuards().Refusal;
    EXPECT_NE(outcome.Refusal, FlashRefusal::None);
    PublishRunOutcome(outcome);
    Event(GuardRefusedTimer);
    EXPECT_TRUE(f.QuestionLabel->Visible());
    EXPECT_EQ(f.QuestionLabel->Caption(), c.Shown);
    EXPECT_GE(f.QuestionLabel->Top(), f.NoteLabel2->Top() + f.NoteLabel2->Height());
    EXPECT_LE(f.QuestionLabel->Top() + f.QuestionLabel->Height(), f.YesButton->Top());
    EXPECT_TRUE(f.YesButton->Enabled());
    EXPECT_EQ(f.Edit1->Text(), capsule);
  }
}

// A machine that waits for the restart after a flash: the same file again
// asks only for that restart; another file is refused with the reason, and
// Yes may start again once the machine has restarted.
TEST_F(FormTest, APendingRestartIsAskedForOrComesFirst) {
  struct Case {
    RunResult Result;
    views::ViewId View;
    const wchar_t* Question;  // null: the completion view's own texts
  };
  const Case cases[] = {
      {RunResult::FlashedBefore, views::ViewId::QuickCompleted, nullptr},
      {RunResult::RestartFirst, views::ViewId::GuardRefused, texts::RestartFirst},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(views::ViewName(c.View));
    RunOutcome outcome;
    outcome.Result = c.Result;
    outcome.Cause = RunCause::RestartPending;
    EXPECT_EQ(FinalView(EventFor(outcome), outcome, false), c.View);
    Create(true);
    TForm1& f = *FForm;
    f.MeProbe()->Wait(60000);
    // A file that is gone: the worker ends at once, before any tool runs;
    // its event is taken off and the case's outcome comes instead.
    Browse(FKit->Path() + L"gone.cap");
    Click(f.YesButton);
    ASSERT_EQ(TakeRaisedEvent(), static_cast<UINT_PTR>(FailTimer));
    PublishRunOutcome(outcome);
    const UpdateEvent event = EventFor(outcome);
    for (int tick = 0; tick < 30 && f.CurrentView() != c.View; ++tick) {
      Event(event);
    }
    EXPECT_EQ(f.CurrentView(), c.View);
    if (c.Question != nullptr) {
      EXPECT_EQ(f.QuestionLabel->Caption(), TranslateText(c.Question));
      EXPECT_TRUE(f.YesButton->Enabled());
    } else {
      EXPECT_TRUE(f.RestartButton->Visible());
    }
    delete FForm;
    FForm = nullptr;
    Form1 = nullptr;
  }
}

TEST_F(FormTest, TheCompletionViewSaysWhatBecameOfBitLocker) {
  Create(true);
  TForm1& f = *FForm;
  const BYTE online = 1;
  ScopedSeam power(PowerStatusSeam, LaptopPower(online, 80));
  struct Case {
    BitLockerState State;
    BitLockerSuspension Suspension;
    const wchar_t* Shown;  // null: no note
  };
  const Case cases[] = {
      {BitLockerState::Protected, BitLockerSuspension::Suspended, L"BitLocker ist bis zum Neustart angehalten."},
      // Windows 7, suspended by the user beforehand: to be resumed by hand.
      {BitLockerState::Protected, BitLockerSuspension::AlreadySuspended, L"BitLocker bleibt angehalten."},
      {BitLockerState::NotProtected, BitLockerSuspension::Refused, nullptr},
      {BitLockerState::NoInterface, BitLockerSuspension::Refused, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(String(c.Shown ? c.Shown : L"no note")));
    ScopedSeam state(BitLockerStateSeam, BitLockerStateFn([&c] { return c.State; }));
    ScopedSeam bitLocker(BitLockerSuspendSeam, BitLockerSuspendFn([&c] { return c.Suspension; }));
    // What the worker does right before the flash; then the flash completes.
    const FlashGuardResult guards = PassFlashGuards();
    EXPECT_EQ(guards.Refusal, FlashRefusal::None);
    RunOutcome outcome;
    outcome.Result = RunResult::Completed;
    outcome.Me = MeDecision::NotNeeded;
    outcome.BitLocker = guards.BitLocker;
    PublishRunOutcome(outcome);
        f.ProgressBar1->SetPosition(100);
    Event(FinishTimer);
    ASSERT_TRUE(f.RestartButton->Visible());
    EXPECT_EQ(f.MessageLabel->Caption(), L"Fertig. Neu starten?");
    EXPECT_EQ(f.RunNoteLabel->Visible(), c.Shown != nullptr);
    if (c.Shown != nullptr) {
      EXPECT_EQ(f.RunNoteLabel->Caption(), c.Shown);
    }
  }
}

// ---------------------------------------------------------------------------
// The views after a run, as its outcome says: what happened, and every note.

TEST_F(FormTest, EachOutcomeShowsWhatHappenedWithItsNotes) {
  struct Case {
    const char* Name;
    RunResult Result;
    MeDecision Me;
    BitLockerAction BitLocker;
    UINT_PTR Event;
    const wchar_t* Text;   // the outcome's own text
    bool Restart;          // the restart is offered
    const wchar_t* Notes;  // below it; null: none
  };
  const Case cases[] = {
      {"completed", RunResult::Completed, MeDecision::NotNeeded, BitLockerAction::None, FinishTimer, L"Fertig. Neu starten?",
       true, nullptr},
      {"ME state unknown", RunResult::Completed, MeDecision::Unknown, BitLockerAction::None, FinishTimer,
       L"Fertig. Neu starten?", true, L"Die ME-Version ist unbekannt."},
      // The BIOS is new: the restart finishes it, whatever the ME update did.
      {"ME update failed", RunResult::MeUpdateFailed, MeDecision::Needed, BitLockerAction::Suspended, FinishTimer,
       L"BIOS neu, ME fehlgeschlagen. Neu starten?", true, L"BitLocker ist bis zum Neustart angehalten."},
      {"flash failed", RunResult::Failed, MeDecision::Needed, BitLockerAction::Suspended, FailTimer,
       L"Aktualisierung fehlgeschlagen.", false, L"BitLocker ist bis zum Neustart angehalten."},
      {"both notes", RunResult::Completed, MeDecision::Unknown, BitLockerAction::Suspended, FinishTimer,
       L"Fertig. Neu starten?", true,
       L"BitLocker ist bis zum Neustart angehalten.\r\nDie ME-Version ist unbekannt."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Create(true);
    TForm1& f = *FForm;
    f.MeProbe()->Wait(60000);
    Event(ProbeAnsweredTimer);
    RunOutcome outcome;
    outcome.Result = c.Result;
    outcome.Me = c.Me;
    outcome.BitLocker = c.BitLocker;
    PublishRunOutcome(outcome);
    f.ProgressBar1->SetPosition(100);
    Event(c.Event);
    if (c.Restart) {
      ASSERT_TRUE(f.RestartButton->Visible());
      EXPECT_EQ(f.MessageLabel->Caption(), c.Text);
      EXPECT_TRUE(f.NoButton->Enabled());
    } else {
      EXPECT_EQ(f.QuestionLabel->Caption(), c.Text);
      EXPECT_FALSE(f.RestartButton->Visible());
    }
    EXPECT_EQ(f.RunNoteLabel->Visible(), c.Notes != nullptr);
    if (c.Notes != nullptr) {
      EXPECT_EQ(f.RunNoteLabel->Caption(), c.Notes);
      // Between the outcome's text and the buttons.
      EXPECT_LE(f.RunNoteLabel->Top() + f.RunNoteLabel->Height(), f.NoButton->Top());
    }
    delete FForm;
    FForm = nullptr;
    Form1 = nullptr;
  }
}

// After the run's last view, and on any view for a button a person could not
// click, nothing starts a run or opens the file dialog.
TEST_F(FormTest, ClicksCountOnlyOnUsableButtonsAndNeverAfterTheLastView) {
  Create(true);
  TForm1& f = *FForm;
  f.MeProbe()->Wait(60000);
  int dialogs = 0;
  ScopedSeam dialog(OpenDialogSeam, OpenDialogFn([&dialogs](OPENFILENAMEW&) {
    ++dialogs;
    return false;
  }));
  // The start view: Yes is there but disabled (no file chosen yet).
  ASSERT_FALSE(f.YesButton->Enabled());
  f.OnClick(f.YesButton);
  EXPECT_FALSE(f.UpdateInProgress());
  // A hidden Browse.
  f.BrowseButton->Hide();
  f.OnClick(f.BrowseButton);
  EXPECT_EQ(dialogs, 0);
  f.BrowseButton->Show();

  // A run ends in the failure view.
  PublishRunOutcome(RunOutcome());
  Event(FailTimer);
  ASSERT_FALSE(f.UpdateInProgress());
  // Whatever reaches Yes and Browse now, even shown and enabled again.
  for (gs::GsButton* button : {f.YesButton, f.BrowseButton}) {
    button->Show();
    button->SetEnabled(true);
    Click(button);
    f.OnClick(button);
  }
  EXPECT_EQ(dialogs, 0);
  EXPECT_FALSE(f.UpdateInProgress());
  EXPECT_TRUE(FKit->Journal().size() <= 2u) << "a tool ran after the last view";
}

}  // namespace

// ---------------------------------------------------------------------------
// The views: each applied whole, whatever the window showed before.

namespace viewtest {

// The text a widget shows for a texts:: name: its German entry when the
// catalogue has one, else the English text as it stands.
String Shown(const wchar_t* Text) {
  for (const auto& entry : Catalogue) {
    if (String(entry.first) == Text) {
      return entry.second;
    }
  }
  return Text;
}

// What another program sees of the window: its shown child windows with
// their texts, enabled states and places, as the end-to-end driver reads them.
views::WindowedLook ReadWindows(TForm1& Form) {
  views::WindowedLook look;
  for (gs::GsButton* button : {Form.YesButton, Form.NoButton, Form.RestartButton, Form.BrowseButton}) {
    HWND window = button->Handle();
    if (!IsWindowVisible(window)) {
      continue;
    }
    wchar_t text[64] = {};
    GetWindowTextW(window, text, 64);
    RECT place = {};
    GetWindowRect(window, &place);
    MapWindowPoints(nullptr, Form.Handle(), reinterpret_cast<POINT*>(&place), 2);
    look.Buttons.push_back({text, IsWindowEnabled(window) != FALSE, static_cast<int>(place.left),
                            static_cast<int>(place.top)});
  }
  look.FileBoxShown = IsWindowVisible(Form.Edit1->Handle()) != FALSE;
  look.ProgressBarShown = IsWindowVisible(Form.ProgressBar1->Handle()) != FALSE;
  return look;
}

}  // namespace viewtest

TEST_F(FormTest, EachViewSetsEveryWidgetWhateverCameBefore) {
  Create(true);
  TForm1& f = *FForm;
  const String notes = L"a run note";
  for (views::ViewId id : views::AllViews()) {
    SCOPED_TRACE(views::ViewName(id));
    // Every view first, so each widget was last set by some other view.
    for (views::ViewId other : views::AllViews()) {
      f.ShowView(other);
    }
    // What the handlers give the widgets; a view must leave it as it is.
    f.RunNoteLabel->SetCaption(notes);
    f.PercentLabel->SetCaption(L"42 %");
    f.WaitLabel->SetCaption(L"wait step");
    f.QuestionLabel->SetCaption(L"refusal");
    f.Edit1->SetText(L"C:\\chosen.cap");
    f.ShowView(id);
    EXPECT_EQ(f.CurrentView(), id);

    const views::View& view = views::ViewOf(id);
    for (std::size_t i = 0; i < views::WidgetCount; ++i) {
      const auto widget = static_cast<views::Widget>(i);
      const views::WidgetState& want = view.Widgets[i];
      TControl* control = f.WidgetControl(widget);
      SCOPED_TRACE(views::WidgetName(widget));
      ASSERT_NE(control, nullptr);
      EXPECT_EQ(control->Visible(), want.Visible != views::Shown::No);
      EXPECT_EQ(control->Enabled(), want.Enabled);
      EXPECT_EQ(control->Left(), want.Left);
      EXPECT_EQ(control->Top(), want.Top);
      if (want.Width > 0) {
        EXPECT_EQ(control->Width(), want.Width);
        EXPECT_EQ(control->Height(), want.Height);
      }
      if (want.Caption != views::Dynamic) {
        EXPECT_EQ(control->Caption(), viewtest::Shown(want.Caption));
      }
    }
    // The texts that move stay as the handlers set them.
    EXPECT_EQ(f.RunNoteLabel->Caption(), notes);
    EXPECT_EQ(f.PercentLabel->Caption(), L"42 %");
    EXPECT_EQ(f.Edit1->Text(), L"C:\\chosen.cap");
    if (view[views::Widget::WaitLabel].Caption == views::Dynamic) {
      EXPECT_EQ(f.WaitLabel->Caption(), L"wait step");
    }
    if (view[views::Widget::QuestionLabel].Caption == views::Dynamic) {
      EXPECT_EQ(f.QuestionLabel->Caption(), L"refusal");
    }
    // The notes are shown only where the view has room for them, and only
    // when there are some.
    if (view[views::Widget::RunNoteLabel].Visible == views::Shown::WithText) {
      f.RunNoteLabel->SetCaption(L"");
      f.ShowView(id);
      EXPECT_FALSE(f.RunNoteLabel->Visible());
    }
  }
}

TEST_F(FormTest, TheViewsKeepTheirFixedPlacesAndTexts) {
  Create(true);
  TForm1& f = *FForm;
  using views::ViewId;
  // Start, from any view: the layout's start screen.
  f.ShowView(ViewId::WrongFile);
  f.ShowView(ViewId::Start);
  EXPECT_EQ(f.MessageLabel->BoundsRect(), Bounds(34, 53, 410, 70));
  EXPECT_EQ(f.QuestionLabel->BoundsRect(), Bounds(34, 240, 410, 20));
  EXPECT_EQ(f.NoButton->Caption(), L"Nein");
  EXPECT_TRUE(f.Edit1->Visible());
  EXPECT_FALSE(f.QuestionLabel->Visible());
  // The failure text where the message was, the message 30 px lower.
  f.ShowView(ViewId::UpdateFailed);
  EXPECT_EQ(f.QuestionLabel->Top(), 53);
  EXPECT_EQ(f.MessageLabel->Top(), 83);
  EXPECT_EQ(f.QuestionLabel->Caption(), L"Aktualisierung fehlgeschlagen.");
  // A refusal in the taller box between the note and the buttons.
  f.ShowView(ViewId::GuardRefused);
  EXPECT_EQ(f.QuestionLabel->BoundsRect(), Bounds(34, 215, 410, 110));
  EXPECT_TRUE(f.BrowseButton->Enabled());
  EXPECT_TRUE(f.YesButton->Enabled());
  EXPECT_EQ(f.NoButton->Caption(), L"Nein");
  // Completion without the flashing view: the note stays beside the text.
  f.ShowView(ViewId::QuickCompleted);
  EXPECT_TRUE(f.NoteLabel2->Visible());
  EXPECT_FALSE(f.ProgressBar1->Visible());
  f.ShowView(ViewId::Completed);
  EXPECT_FALSE(f.NoteLabel2->Visible());
  EXPECT_EQ(f.MessageLabel->Caption(), L"Fertig. Neu starten?");
  f.ShowView(ViewId::MeUpdateFailed);
  EXPECT_EQ(f.MessageLabel->Caption(), L"BIOS neu, ME fehlgeschlagen. Neu starten?");
  // The flashing view and the run-up after it.
  for (ViewId id : {ViewId::Flashing, ViewId::RunUp}) {
    f.ShowView(ViewId::Start);
    f.ShowView(id);
    EXPECT_EQ(f.ProgressBar1->BoundsRect(), Bounds(34, 138, 385, 17));
    EXPECT_EQ(f.PercentLabel->Left(), 426);
    EXPECT_EQ(f.PercentLabel->Top(), 140);
    EXPECT_EQ(f.QuestionLabel->Top(), 64);
    EXPECT_EQ(f.QuestionLabel->Caption(), L"Schalten Sie das System NICHT aus.");
    EXPECT_FALSE(f.Edit1->Visible());
    EXPECT_FALSE(f.NoButton->Enabled());
  }
  // While the run starts the file stays as chosen: Browse is there but unusable.
  f.ShowView(ViewId::RunStarting);
  EXPECT_TRUE(f.BrowseButton->Visible());
  EXPECT_FALSE(f.BrowseButton->Enabled());
  EXPECT_FALSE(f.NoButton->Enabled());
}

// Another program (the end-to-end driver) knows each view by the windows it
// shows; the table's account of them is what the window really shows.
TEST_F(FormTest, EachViewLooksToAnotherProgramAsTheTableSays) {
  // English captions, as the driver compares them.
  for (const auto& entry : Catalogue) {
    SetTranslation(entry.first, nullptr);
  }
  Create(true);
  TForm1& f = *FForm;
  for (views::ViewId id : views::AllViews()) {
    SCOPED_TRACE(views::ViewName(id));
    f.ShowView(id == views::ViewId::Start ? views::ViewId::Completed : views::ViewId::Start);
    f.ShowView(id);
    const views::WindowedLook seen = viewtest::ReadWindows(f);
    EXPECT_TRUE(views::Matches(seen, id));
    // A view that looks different is not taken for this one.
    for (views::ViewId other : views::AllViews()) {
      const views::WindowedLook look = views::LookOf(other);
      const bool alike = look.FileBoxShown == seen.FileBoxShown && look.ProgressBarShown == seen.ProgressBarShown &&
                         std::is_permutation(look.Buttons.begin(), look.Buttons.end(), seen.Buttons.begin(),
                                             seen.Buttons.end());
      EXPECT_EQ(views::Matches(seen, other), alike) << views::ViewName(other);
    }
  }
}

// Whatever a run ends with, the window is left with a way out: no result or
// refusal leaves it in a view where the run still owns it.
TEST_F(FormTest, NoOutcomeLeavesTheWindowLocked) {
  const RunResult results[] = {RunResult::Completed,      RunResult::WrongFile,   RunResult::Failed,
                               RunResult::GuardRefused,   RunResult::MeUpdateFailed, RunResult::CheckPassed,
                               RunResult::FlashedBefore, RunResult::RestartFirst};
  const FlashRefusal refusals[] = {FlashRefusal::None,
                                   FlashRefusal::OnBattery,
                                   FlashRefusal::BatteryLow,
                                   FlashRefusal::PowerUnreadable,
                                   FlashRefusal::BitLockerNotSuspended,
                                   FlashRefusal::BitLockerUnreadable,
                                   FlashRefusal::BitLockerNoRestartCount};
  for (RunResult result : results) {
    for (FlashRefusal refusal : refusals) {
      for (bool flashingShown : {false, true}) {
        RunOutcome outcome;
        outcome.Result = result;
        outcome.Refusal = refusal;
        const views::View& view = views::ViewOf(FinalView(EventFor(outcome), outcome, flashingShown));
        SCOPED_TRACE(testing::Message() << static_cast<int>(result) << "/" << static_cast<int>(refusal) << " "
                                        << view.Name);
        EXPECT_FALSE(view.RunGoesOn);
        EXPECT_EQ(view[views::Widget::NoButton].Visible, views::Shown::Yes);
        EXPECT_TRUE(view[views::Widget::NoButton].Enabled);
      }
    }
  }
  // Every view but those of a running update has an enabled way out.
  for (views::ViewId id : views::AllViews()) {
    const views::View& view = views::ViewOf(id);
    const bool noUsable = view[views::Widget::NoButton].Visible == views::Shown::Yes &&
                          view[views::Widget::NoButton].Enabled;
    EXPECT_NE(noUsable, view.RunGoesOn) << view.Name;
  }

  // In the window, after Yes: the run's event with each outcome.
  struct Case {
    const char* Name;
    RunResult Result;
    FlashRefusal Refusal;
  };
  const Case cases[] = {
      {"completed", RunResult::Completed, FlashRefusal::None},
      {"ME update failed", RunResult::MeUpdateFailed, FlashRefusal::None},
      {"wrong file", RunResult::WrongFile, FlashRefusal::None},
      {"failed", RunResult::Failed, FlashRefusal::None},
      {"refused on battery", RunResult::GuardRefused, FlashRefusal::OnBattery},
      // Neither says why nothing was flashed.
      {"refused without a reason", RunResult::GuardRefused, FlashRefusal::None},
      {"check passed", RunResult::CheckPassed, FlashRefusal::None},
      {"flashed before, restart pending", RunResult::FlashedBefore, FlashRefusal::None},
      {"another capsule waits for its restart", RunResult::RestartFirst, FlashRefusal::None},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Create(true);
    TForm1& f = *FForm;
    f.MeProbe()->Wait(60000);
    // A file that is gone: the worker ends at once, before any tool runs.
    Browse(FKit->Path() + L"gone.cap");
    Click(f.YesButton);
    ASSERT_TRUE(f.UpdateInProgress());
    ASSERT_FALSE(f.NoButton->Enabled());
    // The worker's own event is taken off; the case's outcome comes instead.
    ASSERT_EQ(TakeRaisedEvent(), static_cast<UINT_PTR>(FailTimer));
    RunOutcome outcome;
    outcome.Result = c.Result;
    outcome.Refusal = c.Refusal;
    PublishRunOutcome(outcome);
    const UpdateEvent event = EventFor(outcome);
    Event(event);
    for (int tick = 0; tick < 30 && f.UpdateInProgress(); ++tick) {
      Event(event);
    }
    EXPECT_FALSE(f.UpdateInProgress());
    EXPECT_FALSE(views::ViewOf(f.CurrentView()).RunGoesOn) << views::ViewName(f.CurrentView());
    EXPECT_TRUE(f.NoButton->Visible());
    EXPECT_TRUE(f.NoButton->Enabled());
    EXPECT_NE(SendMessageW(Window(), WM_QUERYENDSESSION, 0, 0), FALSE);
    delete FForm;
    FForm = nullptr;
    Form1 = nullptr;
  }
}

// ---------------------------------------------------------------------------
// The keyboard: where each view puts the focus, the order Tab follows, what
// each key does, and the focus cue that only the keyboard brings.

namespace keytest {

// Shift held, as GetKeyState reports it to this thread.
class HeldShift {
public:
  HeldShift() {
    GetKeyboardState(FSaved);
    BYTE keys[256];
    GetKeyboardState(keys);
    keys[VK_SHIFT] = 0x80;
    SetKeyboardState(keys);
  }
  ~HeldShift() { SetKeyboardState(FSaved); }
  HeldShift(const HeldShift&) = delete;
  HeldShift& operator=(const HeldShift&) = delete;

private:
  BYTE FSaved[256];
};

// The widget with the focus by its name in the table of views; "form" for
// the window itself, "none" when nothing of the window has it.
std::string Focused(TForm1& Form) {
  HWND focus = GetFocus();
  if (focus != nullptr && focus == Form.Handle()) {
    return "form";
  }
  for (std::size_t i = 0; i < views::WidgetCount; ++i) {
    const auto widget = static_cast<views::Widget>(i);
    auto* control = dynamic_cast<TWinControl*>(Form.WidgetControl(widget));
    if (control != nullptr && control->HandleAllocated() && control->Handle() == focus) {
      return views::WidgetName(widget);
    }
  }
  return "none";
}

// A key pressed and released, as the message loop hands it to the window
// with the focus.
void Press(WORD Key) {
  SendMessageW(GetFocus(), WM_KEYDOWN, Key, 0);
  // The release goes where the focus is by then (Tab has moved it).
  SendMessageW(GetFocus(), WM_KEYUP, Key, 0xC0000000);
}

// The window's client area as it is on the screen, every control painted.
std::vector<COLORREF> WindowPixels(TForm1& Form) {
  HWND wnd = Form.Handle();
  RedrawWindow(wnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
  RECT client = {};
  GetClientRect(wnd, &client);
  TBitmap shot;
  shot.SetPixelFormat(pf32bit);
  shot.SetSize(client.right, client.bottom);
  UniqueWindowDC dc(wnd);
  BitBlt(shot.Canvas()->Handle(), 0, 0, client.right, client.bottom, dc.get(), 0, 0, SRCCOPY);
  GdiFlush();
  std::vector<COLORREF> pixels;
  for (int y = 0; y < shot.Height(); ++y) {
    const auto* row = static_cast<const uint32_t*>(shot.ScanLine(y));
    pixels.insert(pixels.end(), row, row + shot.Width());
  }
  return pixels;
}

struct FocusCase {
  views::ViewId Id;
  const char* First;                // the focus when the view comes
  std::vector<std::string> Tabs;    // after each Tab from there, once round
  const char* Back;                 // after one Shift+Tab from the first
};

// Reading order: the file box, Browse, Yes or the restart, No or Exit; only
// what the view shows enabled.
const FocusCase FocusCases[] = {
    {views::ViewId::Start, "BrowseButton", {"NoButton", "Edit1", "BrowseButton"}, "Edit1"},
    {views::ViewId::NoDriver, "NoButton", {"NoButton"}, "NoButton"},
    {views::ViewId::FileChosen, "YesButton", {"NoButton", "Edit1", "BrowseButton", "YesButton"}, "BrowseButton"},
    {views::ViewId::RunStarting, "form", {"Edit1", "Edit1"}, "Edit1"},
    {views::ViewId::Flashing, "form", {"form"}, "form"},
    {views::ViewId::RunUp, "form", {"form"}, "form"},
    {views::ViewId::QuickRunUp, "form", {"form"}, "form"},
    {views::ViewId::Completed, "RestartButton", {"NoButton", "RestartButton"}, "NoButton"},
    {views::ViewId::QuickCompleted, "RestartButton", {"NoButton", "RestartButton"}, "NoButton"},
    {views::ViewId::MeUpdateFailed, "RestartButton", {"NoButton", "RestartButton"}, "NoButton"},
    {views::ViewId::QuickMeUpdateFailed, "RestartButton", {"NoButton", "RestartButton"}, "NoButton"},
    {views::ViewId::UpdateFailed, "NoButton", {"NoButton"}, "NoButton"},
    {views::ViewId::WrongFile, "NoButton", {"NoButton"}, "NoButton"},
    {views::ViewId::GuardRefused, "YesButton", {"NoButton", "Edit1", "BrowseButton", "YesButton"}, "BrowseButton"},
};

}  // namespace keytest

namespace {

TEST_F(FormTest, EveryViewFocusesWhatItInvitesAndTabsInReadingOrder) {
  Create(true);
  TForm1& f = *FForm;
  ASSERT_EQ(std::size(keytest::FocusCases), views::ViewCount);
  EXPECT_EQ(keytest::Focused(f), "BrowseButton") << "the window's first focus";
  for (const keytest::FocusCase& c : keytest::FocusCases) {
    SCOPED_TRACE(views::ViewName(c.Id));
    // From every other view, with the focus wherever Shift+Tab took it there.
    for (views::ViewId from : views::AllViews()) {
      if (from == c.Id) {
        continue;
      }
      f.ShowView(from);
      {
        keytest::HeldShift shift;
        keytest::Press(VK_TAB);
      }
      f.ShowView(c.Id);
      EXPECT_EQ(keytest::Focused(f), c.First) << "coming from " << views::ViewName(from);
    }
    // The same view again keeps the focus where the user put it.
    std::vector<std::string> tabs;
    for (std::size_t i = 0; i < c.Tabs.size(); ++i) {
      keytest::Press(VK_TAB);
      tabs.push_back(keytest::Focused(f));
      f.ShowView(c.Id);
      EXPECT_EQ(keytest::Focused(f), tabs.back()) << "the same view shown again";
    }
    EXPECT_EQ(tabs, c.Tabs);
    {
      keytest::HeldShift shift;
      keytest::Press(VK_TAB);
    }
    EXPECT_EQ(keytest::Focused(f), c.Back);
  }
}

TEST_F(FormTest, EscAnswersNoOrExitWhereTheViewShowsItEnabled) {
  Create(true);
  TForm1& f = *FForm;
  std::vector<UINT> exits;
  ScopedSeam exit(ExitProcessSeam, ExitProcessFn([&exits](UINT Code) { exits.push_back(Code); }));
  const std::vector<views::ViewId> leaving = {
      views::ViewId::Start,          views::ViewId::NoDriver,       views::ViewId::FileChosen,
      views::ViewId::Completed,      views::ViewId::QuickCompleted, views::ViewId::MeUpdateFailed,
      views::ViewId::QuickMeUpdateFailed, views::ViewId::UpdateFailed, views::ViewId::WrongFile,
      views::ViewId::GuardRefused,
  };
  for (views::ViewId id : views::AllViews()) {
    SCOPED_TRACE(views::ViewName(id));
    f.ShowView(id);
    exits.clear();
    keytest::Press(VK_ESCAPE);
    const bool leaves = std::find(leaving.begin(), leaving.end(), id) != leaving.end();
    EXPECT_EQ(exits, leaves ? std::vector<UINT>{0} : std::vector<UINT>{});
    // From the file box as well, where the view has one.
    if (f.Edit1->Visible() && f.Edit1->Enabled()) {
      f.Edit1->SetFocus();
      exits.clear();
      keytest::Press(VK_ESCAPE);
      EXPECT_EQ(exits, leaves ? std::vector<UINT>{0} : std::vector<UINT>{});
    }
  }
}

TEST_F(FormTest, KeysAloneTakeTheUpdateFromStartToTheRestartQuestion) {
  Create(true);
  TForm1& f = *FForm;
  const String capsule = FKit->Path() + L"bios.cap";
  TestKit::MakeCapsule(capsule, "SIMBOARD-TEST", "PAYLOAD");
  int dialogs = 0;
  ScopedSeam dialog(OpenDialogSeam, OpenDialogFn([&](OPENFILENAMEW& Ofn) {
    ++dialogs;
    lstrcpynW(Ofn.lpstrFile, capsule.c_str(), static_cast<int>(Ofn.nMaxFile));
    return true;
  }));
  std::vector<UINT> exits;
  ScopedSeam exit(ExitProcessSeam, ExitProcessFn([&exits](UINT Code) { exits.push_back(Code); }));
  int restarts = 0;
  ScopedSeam restart(RestartSeam, RestartFn([&restarts] {
    ++restarts;
    return false;
  }));

  ASSERT_EQ(keytest::Focused(f), "BrowseButton");
  EXPECT_NE(f.BrowseButton->UIState() & UISF_HIDEFOCUS, 0) << "no focus cue before the keyboard is used";
  keytest::Press(VK_RETURN);
  EXPECT_EQ(dialogs, 1);
  EXPECT_EQ(f.CurrentView(), views::ViewId::FileChosen);
  EXPECT_EQ(SelectedBiosFile, capsule);
  EXPECT_EQ(f.YesButton->UIState() & UISF_HIDEFOCUS, 0) << "the keyboard shows the focus from now on";
  ASSERT_EQ(keytest::Focused(f), "YesButton");

  keytest::Press(VK_SPACE);
  EXPECT_TRUE(f.UpdateInProgress());
  EXPECT_EQ(keytest::Focused(f), "form") << "no disabled button keeps the focus";
  // While the run owns the window: Esc does nothing, and keys sent to the
  // inert buttons do nothing either.
  keytest::Press(VK_ESCAPE);
  for (TWinControl* button : {static_cast<TWinControl*>(f.YesButton), static_cast<TWinControl*>(f.BrowseButton),
                              static_cast<TWinControl*>(f.NoButton)}) {
    SendMessageW(button->Handle(), WM_KEYDOWN, VK_SPACE, 0);
    SendMessageW(button->Handle(), WM_KEYUP, VK_SPACE, 0xC0000000);
  }
  EXPECT_EQ(exits, std::vector<UINT>{});
  EXPECT_EQ(dialogs, 1);

  EXPECT_EQ(WaitForEvent(), static_cast<UINT_PTR>(FinishTimer));
  while (!f.RestartButton->Visible()) {
    Event(FinishTimer);
  }
  EXPECT_EQ(FlashRuns(*FKit), 1u);
  ASSERT_EQ(keytest::Focused(f), "RestartButton");
  // After the last view Browse is hidden and inert to keys as to clicks.
  SendMessageW(f.BrowseButton->Handle(), WM_KEYDOWN, VK_RETURN, 0);
  SendMessageW(f.BrowseButton->Handle(), WM_KEYUP, VK_RETURN, 0xC0000000);
  EXPECT_EQ(dialogs, 1);

  keytest::Press(VK_RETURN);
  EXPECT_EQ(restarts, 1);
  keytest::Press(VK_TAB);
  EXPECT_EQ(keytest::Focused(f), "NoButton");
  keytest::Press(VK_SPACE);
  EXPECT_EQ(exits, std::vector<UINT>{0});
  keytest::Press(VK_ESCAPE);
  EXPECT_EQ(exits, (std::vector<UINT>{0, 0}));
  EXPECT_EQ(FlashRuns(*FKit), 1u);
}

TEST_F(FormTest, TheMouseOnlyPicturesAreThoseOfAWindowWithoutFocus) {
  Create(true);
  TForm1& f = *FForm;
  for (views::ViewId id : views::AllViews()) {
    SCOPED_TRACE(views::ViewName(id));
    // The cues as a window that only the mouse has used has them.
    SendMessageW(Window(), WM_UPDATEUISTATE, MAKEWPARAM(UIS_SET, UISF_HIDEFOCUS | UISF_HIDEACCEL), 0);
    f.SetActiveControl(nullptr);
    f.ShowView(views::ViewId::Start);
    f.ShowView(id);
    const std::optional<views::Widget> first = views::FirstFocus(id);
    auto* invited = first ? dynamic_cast<TWinControl*>(f.WidgetControl(*first)) : nullptr;
    const std::vector<COLORREF> focused = keytest::WindowPixels(f);
    std::vector<COLORREF> focusedHovered;
    if (invited != nullptr) {
      ASSERT_TRUE(invited->Focused());
      SendMessageW(invited->Handle(), WM_MOUSEMOVE, 0, MAKELPARAM(5, 5));
      focusedHovered = keytest::WindowPixels(f);
      SendMessageW(invited->Handle(), WM_MOUSELEAVE, 0, 0);
    }
    // Nothing focused: how the window looked before it took the keyboard.
    f.SetActiveControl(nullptr);
    ASSERT_EQ(keytest::Focused(f), "form");
    const std::vector<COLORREF> unfocused = keytest::WindowPixels(f);
    EXPECT_TRUE(focused == unfocused) << "the focus alone changed the picture";
    if (invited == nullptr) {
      continue;
    }
    SendMessageW(invited->Handle(), WM_MOUSEMOVE, 0, MAKELPARAM(5, 5));
    EXPECT_TRUE(keytest::WindowPixels(f) == focusedHovered) << "the focus changed the hovered picture";
    SendMessageW(invited->Handle(), WM_MOUSELEAVE, 0, 0);
    // Once the keyboard is used the focus shows.
    invited->SetFocus();
    SendMessageW(Window(), WM_CHANGEUISTATE, MAKEWPARAM(UIS_CLEAR, UISF_HIDEFOCUS), 0);
    EXPECT_FALSE(keytest::WindowPixels(f) == unfocused) << "the focus cue does not show";
  }
}

}  // namespace
