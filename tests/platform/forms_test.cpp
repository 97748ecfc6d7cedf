// Forms and the application: creation order, the message loop and its
// exception report (through the message-box seam), closing, border style,
// client size, centring and the replaced window procedure of a form.
#include "platform/Forms.h"
#include "platform/Seams.h"
#include "platform/StdCtrls.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Log = std::vector<std::string>;

// Points the global Application at a fresh one for one test.
class ScopedApplication {
 public:
  // Members initialise in declaration order, so the old global pointer is saved before the
  // replacement application is even constructed.
  ScopedApplication() : FSaved(Application), FApp(std::make_unique<TApplication>(nullptr)) {
    Application = FApp.get();
  }
  ~ScopedApplication() {
    // Whatever a test left queued (a WM_QUIT) must not reach the next one.
    FApp->ProcessMessages();
    // The application goes while the global still points at the wrapper's slot in time, and the
    // old pointer returns only afterwards. Forms it owns write to gLog in their destructors, so
    // the test's log must still be alive here.
    FApp.reset();
    Application = FSaved;
  }
  TApplication* operator->() const { return FApp.get(); }
  TApplication& operator*() const { return *FApp; }

 private:
  TApplication* FSaved;
  std::unique_ptr<TApplication> FApp;
};

// The message boxes a test's code asked for, instead of showing them.
struct MessageBoxes {
  struct Box {
    HWND owner;
    String text, caption;
    UINT flags;
  };
  std::vector<Box> shown;
  // Declared after shown, so it is destroyed first and the vector outlives it. The lambda holds
  // this, so a MessageBoxes object must stay where it was built.
  platform::seams::ScopedSeam<platform::seams::MessageBoxFn> seam{
      platform::seams::MessageBoxSeam, [this](HWND owner, const String& text, const String& caption, UINT flags) {
        shown.push_back({owner, text, caption, flags});
        // Answering at once keeps a test from blocking on a dialog nobody would close.
        return IDOK;
      }};
};

// TestForm writes through this pointer without a null check, so SetUp has to run before a TestForm
// is built.
Log* gLog = nullptr;
struct TestForm;
TestForm* gSeenInOnCreate = nullptr;

// Builds its components in its constructor, as the tool's form does.
struct TestForm : TForm {
  explicit TestForm(TComponent* owner) : TForm(owner, 0) {
    gLog->push_back("constructor");
    label = new TLabel(this);
    label->SetParent(this);
    // Installed during construction, so the handler is already in place when CreateForm fires the
    // event afterwards.
    SetOnCreate([this](TObject* sender) {
      EXPECT_EQ(sender, this);
      gLog->push_back("OnCreate");
      // reference points at the test's own form variable. Reading through it here shows whether
      // CreateForm had already stored the new form when the event fired.
      gSeenInOnCreate = reference ? *reference : nullptr;
      if (throwInCreate) throw EFOpenError(L"Cannot open file \"x\". The system cannot find the file specified.");
    });
  }
  ~TestForm() override { gLog->push_back("destroyed"); }
  TLabel* label;
  static inline TestForm** reference = nullptr;
  static inline bool throwInCreate = false;
};

class FormsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gLog = &log;
    // Both members are static and would carry over from the test before, so they are reset for
    // each test.
    TestForm::reference = nullptr;
    TestForm::throwInCreate = false;
  }
  Log log;
};

TEST_F(FormsTest, CreateFormBuildsTheFormThenRunsOnCreateWithTheReferenceSet) {
  ScopedApplication app;
  TestForm* first = nullptr;
  TestForm* second = nullptr;
  TestForm::reference = &first;
  app->CreateForm(first);
  // Moved to the second variable before the second CreateForm, so the handler reads the variable
  // that belongs to the form being created.
  TestForm::reference = &second;
  app->CreateForm(second);

  EXPECT_EQ(log, (Log{"constructor", "OnCreate", "constructor", "OnCreate"}));
  EXPECT_EQ(gSeenInOnCreate, second) << "the reference is set before OnCreate";
  EXPECT_EQ(app->MainForm(), first) << "the first form created is the main form";
  EXPECT_EQ(first->Owner(), &*app);
  EXPECT_FALSE(first->Visible());
}

TEST_F(FormsTest, AnExceptionInOnCreateIsReportedAndCreationGoesOn) {
  ScopedApplication app;
  MessageBoxes boxes;
  TestForm::throwInCreate = true;
  TestForm* form = nullptr;
  app->CreateForm(form);

  ASSERT_NE(form, nullptr);
  EXPECT_EQ(app->MainForm(), form);
  // ASSERT rather than EXPECT, because the lines below index shown[0].
  ASSERT_EQ(boxes.shown.size(), 1u);
  EXPECT_EQ(boxes.shown[0].text, L"Cannot open file \"x\". The system cannot find the file specified.");
  EXPECT_EQ(boxes.shown[0].caption, app->Title());
  EXPECT_EQ(boxes.shown[0].flags, static_cast<UINT>(MB_OK | MB_ICONSTOP));
}

TEST_F(FormsTest, TheExceptionReportNamesPlatformExceptionsAndBlanksOthers) {
  struct Case {
    const char* name;
    std::function<void()> raise;
    String shown;
  };
  // A message without closing punctuation gains a full stop, while "Stop!" stays as it is.
  // Exceptions outside the platform hierarchy still produce a box, but with blank text.
  const Case cases[] = {
      {"platform exception", [] { throw EConvertError(L"Cannot assign a nil to a TFont"); },
       L"Cannot assign a nil to a TFont."},
      {"message ending in punctuation", [] { throw Exception(L"Stop!"); }, L"Stop!"},
      {"standard exception", [] { throw std::runtime_error("lost"); }, L""},
      {"anything else", [] { throw 42; }, L""},
  };
  ScopedApplication app;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    MessageBoxes boxes;
    try {
      k.raise();
    } catch (...) {
      // The exception is not passed as an argument; it is the one currently being handled, so this
      // call has to stay inside the catch block.
      app->HandleException(nullptr);
    }
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].text, k.shown);
  }
}

TEST_F(FormsTest, RunReportsExceptionsFromMessageHandlersAndKeepsGoing) {
  ScopedApplication app;
  MessageBoxes boxes;
  TestForm* form = nullptr;
  app->CreateForm(form);
  constexpr UINT kFail = WM_APP + 1;
  constexpr UINT kStop = WM_APP + 2;
  // Fetched before the replacement and captured by value, so the lambda can still pass messages to
  // the form's own procedure.
  TWndMethod old = form->WindowProc();
  form->SetWindowProc([&, old](TMessage& m) {
    if (m.Msg == kFail) throw EFOpenError(L"Cannot open file \"version_file\". Not there.");
    if (m.Msg == kStop) Application->Terminate();
    old(m);
  });
  // Posted rather than sent, so both wait in the queue until Run. kStop comes second: Run can only
  // end through it if the loop survived the exception thrown for kFail.
  PostMessageW(form->Handle(), kFail, 0, 0);
  PostMessageW(form->Handle(), kStop, 0, 0);
  app->Run();

  EXPECT_TRUE(form->Visible()) << "Run shows the main form";
  EXPECT_TRUE(app->Terminated());
  ASSERT_EQ(boxes.shown.size(), 1u);
  EXPECT_EQ(boxes.shown[0].text, L"Cannot open file \"version_file\". Not there.");
  EXPECT_EQ(boxes.shown[0].owner, form->Handle());
}

TEST_F(FormsTest, ClosingTheMainFormRunsOnCloseAndEndsTheApplication) {
  ScopedApplication app;
  TestForm* form = nullptr;
  app->CreateForm(form);
  // Starts as caNone, so finding caHide later proves both that the event ran and which action it
  // was offered.
  TCloseAction given = caNone;
  form->SetOnClose([&](TObject* sender, TCloseAction& action) {
    EXPECT_EQ(sender, form);
    given = action;
    log.push_back("OnClose");
  });
  PostMessageW(form->Handle(), WM_CLOSE, 0, 0);
  app->Run();  // returns only once the application ended

  EXPECT_EQ(given, caHide);
  EXPECT_EQ(log.back(), "OnClose");
  EXPECT_TRUE(IsWindow(form->Handle())) << "the form lives until the application goes";
}

TEST_F(FormsTest, TheCloseActionDecidesWhatHappensToOtherForms) {
  ScopedApplication app;
  // The first form becomes the main form. Creating it up front makes the forms in the loop
  // secondary ones, whose closing must leave the application running.
  TestForm* mainForm = nullptr;
  app->CreateForm(mainForm);
  struct Case {
    TCloseAction action;
    bool visible, destroyed;
  };
  const Case cases[] = {{caNone, true, false}, {caHide, false, false}, {caFree, false, true}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.action);
    // Emptied for each case, so a "destroyed" entry at the end can only come from this case's
    // form.
    log.clear();
    TestForm* form = nullptr;
    app->CreateForm(form);
    form->Show();
    form->SetOnClose([&](TObject*, TCloseAction& action) { action = k.action; });
    // Kept in a local because after caFree the form can no longer be asked for its handle.
    HWND wnd = form->Handle();
    SendMessageW(wnd, WM_CLOSE, 0, 0);
    app->ProcessMessages();  // a freed form goes once the close message is done
    const bool destroyed = !log.empty() && log.back() == "destroyed";
    EXPECT_EQ(destroyed, k.destroyed);
    EXPECT_EQ(IsWindow(wnd) != FALSE, !k.destroyed);
    // After caFree the pointer dangles, which is why destruction is read from the log and the form
    // is touched only when it survived.
    if (!destroyed) {
      EXPECT_EQ(form->Visible(), k.visible);
    }
    EXPECT_FALSE(app->Terminated());
  }
}

TEST_F(FormsTest, BorderNoneKeepsTheOuterSizeTextAndCaption) {
  TForm form(nullptr, 0);
  form.SetCaption(L"Update");
  form.SetBorderStyle(bsSingle);
  form.SetClientWidth(493);
  form.SetClientHeight(389);
  RECT client;
  GetClientRect(form.Handle(), &client);
  EXPECT_EQ(client.right, 493);
  EXPECT_EQ(client.bottom, 389);
  EXPECT_GT(form.Width(), 493) << "a frame around the client area";

  // Set through the Win32 call, past SetCaption, so window text and Caption differ from here on.
  // The border change has to keep both: "BIOS update tool" on the window and "Update" in the
  // property.
  SetWindowTextW(form.Handle(), L"BIOS update tool");
  const int outerWidth = form.Width();
  form.SetBorderStyle(bsNone);
  const LONG_PTR style = GetWindowLongPtrW(form.Handle(), GWL_STYLE);
  EXPECT_TRUE(style & WS_POPUP);
  // WS_CAPTION consists of two bits, WS_BORDER and WS_DLGFRAME, and this requires both to be
  // clear.
  EXPECT_FALSE(style & WS_CAPTION);
  EXPECT_EQ(form.Width(), outerWidth);
  EXPECT_EQ(form.ClientWidth(), outerWidth) << "without a border the client area is the window";
  wchar_t text[64];
  GetWindowTextW(form.Handle(), text, 64);
  EXPECT_STREQ(text, L"BIOS update tool");
  EXPECT_EQ(form.Caption(), L"Update");

  form.SetWidth(400);
  form.SetHeight(300);
  GetClientRect(form.Handle(), &client);
  EXPECT_EQ(client.right, 400);
  EXPECT_EQ(client.bottom, 300);
}

TEST_F(FormsTest, ScreenCenterPlacesTheFormWhenShown) {
  TForm form(nullptr, 0);
  form.SetBorderStyle(bsNone);
  form.SetPosition(poScreenCenter);
  form.SetBounds(0, 0, 200, 100);
  form.Show();
  RECT r;
  GetWindowRect(form.Handle(), &r);
  // On a 1920 x 1080 screen the 200 x 100 form lands at (860, 490), replacing the (0, 0) given to
  // SetBounds.
  EXPECT_EQ(r.left, (GetSystemMetrics(SM_CXSCREEN) - 200) / 2);
  EXPECT_EQ(r.top, (GetSystemMetrics(SM_CYSCREEN) - 100) / 2);
  EXPECT_TRUE(IsWindowVisible(form.Handle()));
}

// A form that logs the messages its own window procedure gets.
struct LoggingForm : TForm {
  LoggingForm() : TForm(nullptr, 0) {}
  Log seen;

 protected:
  // Logs first and then forwards, so seen holds exactly what the replaced procedure let through.
  void WndProc(TMessage& m) override {
    if (m.Msg == WM_ERASEBKGND) seen.push_back("erase");
    if (m.Msg == WM_TIMER) seen.push_back("timer " + std::to_string(m.WParam));
    TForm::WndProc(m);
  }
};

TEST_F(FormsTest, AReplacedFormWindowProcSeesTimersOnTheHandleAndPassesThemOn) {
  LoggingForm form;
  form.SetBounds(0, 0, 100, 100);
  TWndMethod own = form.WindowProc();
  Log replaced;
  int swallowed = 0;
  form.SetWindowProc([&, own](TMessage& m) {
    if (m.Msg == WM_ERASEBKGND) {
      ++swallowed;
      // A nonzero result tells Windows the background is already erased. Returning without calling
      // own is what keeps the message from LoggingForm::WndProc.
      m.Result = 1;
      return;
    }
    if (m.Msg == WM_TIMER) replaced.push_back("timer " + std::to_string(m.WParam));
    own(m);
  });
  // Delivered directly: what matters is the route, not the system's clock.
  SendMessageW(form.Handle(), WM_TIMER, 5, 0);
  form.Show();
  // RDW_UPDATENOW delivers the erase and paint before the call returns, so no message loop is
  // needed. Show may cause erases too, hence the check for more than zero instead of an exact
  // count.
  RedrawWindow(form.Handle(), nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);

  EXPECT_EQ(replaced, Log{"timer 5"});
  EXPECT_GT(swallowed, 0);
  EXPECT_EQ(form.seen, Log{"timer 5"}) << "the form's own procedure never sees the erase";
}

TEST_F(FormsTest, GetParentFormIsTheOutermostForm) {
  TForm outer(nullptr, 0);
  TForm* inner = new TForm(&outer, 0);
  inner->SetParent(&outer);
  TLabel* label = new TLabel(&outer);
  label->SetParent(inner);
  // The search follows parents, not owners, and does not stop at the first form: label to inner to
  // outer. A form without a parent is its own answer, and a control without one gives null.
  EXPECT_EQ(GetParentForm(label), &outer);
  EXPECT_EQ(GetParentForm(&outer), &outer);
  TLabel loose(nullptr);
  EXPECT_EQ(GetParentForm(&loose), nullptr);
}

TEST_F(FormsTest, ExeNameIsThisProgram) {
  const String name = Application->ExeName();
  // Guards the next line, where size() - 4 would wrap around for a shorter name.
  ASSERT_GT(name.size(), 4u);
  EXPECT_EQ(name.substr(name.size() - 4), L".exe");
  EXPECT_NE(GetFileAttributesW(name.c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_NE(name.find(Application->Title()), String::npos);
}

}  // namespace
