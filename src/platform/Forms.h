// Forms and the application object.
//
// Class index:
//   TCloseAction       what closing a form does: caNone, caHide, caFree, caMinimize
//   TFormBorderStyle   bsNone (a bare popup window), bsSingle, bsSizeable, bsDialog, ...
//   TPosition          poDesigned, poScreenCenter
//   TForm              a top-level window holding controls; OnCreate, OnClose, Close;
//                      the control with the focus (ActiveControl), Tab and Esc
//   GetParentForm      the outermost form holding a control
//   TApplication       the message loop, the main form, the exception report
//   Application        the process's one TApplication
#pragma once

#include "platform/Classes.h"
#include "platform/Controls.h"
#include "platform/Types.h"

#include <windows.h>

#include <functional>

enum TCloseAction { caNone, caHide, caFree, caMinimize };
enum TFormBorderStyle { bsNone, bsSingle, bsSizeable, bsDialog, bsToolWindow, bsSizeToolWin };
enum TPosition { poDesigned, poScreenCenter };

using TCloseEvent = std::function<void(TObject* Sender, TCloseAction& Action)>;

// ---------------------------------------------------------------------------
// A form starts hidden, 320 x 240 at (0, 0), sizeable, poDesigned, scaled,
// in clBtnFace. Its window is made on first use (Handle(), Show()).
class TForm : public TWinControl {
 public:
  explicit TForm(TComponent* AOwner);
  // An empty form; a form class that builds its own components in its
  // constructor takes the other constructor. Dummy is not used.
  TForm(TComponent* AOwner, int Dummy);
  ~TForm() override;
  String ClassName() const override { return L"TForm"; }

  // Fires OnCreate once (TApplication::CreateForm calls it when the form is
  // fully built). An exception from OnCreate goes to the application's
  // exception report and creation goes on.
  void AfterConstruction();

  TFormBorderStyle BorderStyle() const { return FBorderStyle; }
  // Changes the window's frame in place: the window keeps its outer size (so
  // its client area grows when the border goes) and its text.
  void SetBorderStyle(TFormBorderStyle Value);
  // Stored only: the forms of this layer are built in code at the sizes given,
  // so there is nothing to rescale.
  bool Scaled() const { return FScaled; }
  void SetScaled(bool Value) { FScaled = Value; }
  // poScreenCenter centres the window on the screen each time it is shown.
  TPosition Position() const { return FPosition; }
  void SetPosition(TPosition Value) { FPosition = Value; }
  TModalResult ModalResult() const { return FModalResult; }
  void SetModalResult(TModalResult Value) { FModalResult = Value; }

  // The control that has the focus, or gets it when the form is next
  // activated (as in a dialog); null: the form's window keeps the focus. Setting moves the focus at once when
  // it is in the form (or nowhere, with the form the active window); a
  // control that cannot take it leaves it on the form's window.
  TWinControl* ActiveControl() const { return FActiveControl; }
  void SetActiveControl(TWinControl* Control);
  // Told by a control of the form that took the focus.
  void SetFocusedControl(TWinControl* Control) { FActiveControl = Control; }
  // Told by a parent in the form that Control leaves it.
  void ControlRemoved(TControl* Control);
  // A key that works the window (CM_DIALOGKEY): Tab and Shift+Tab move the
  // focus among the form's shown, enabled tab stops in tab order; any other
  // key is offered to each windowed child in turn. True: taken.
  virtual bool DialogKey(WORD Key, TShiftState Shift);

  // Closes the form as the user would: OnClose decides the action (caHide to
  // start with). caNone keeps the form; closing the application's main form
  // ends the application; otherwise caHide hides, caMinimize minimises and
  // caFree frees the form once the current message is done.
  void Close();
  // Frees the form once every message handler now running has returned.
  void Release();

  const TNotifyEvent& OnCreate() const { return FOnCreate; }
  void SetOnCreate(TNotifyEvent Value) { FOnCreate = std::move(Value); }
  const TCloseEvent& OnClose() const { return FOnClose; }
  void SetOnClose(TCloseEvent Value) { FOnClose = std::move(Value); }

  TRect ClientRect() const override;
  void Dispatch(void* Message) override;
  // The client area; its name is the window's text (the task bar's name).
  LONG AccessibleRole() const override;
  String AccessibleName() const override;

 protected:
  void CreateParams(TCreateParams& Params) override;
  void VisibleChanged() override;
  virtual void DoClose(TCloseAction& Action);

 private:
  void StyleFor(TFormBorderStyle Style, DWORD& WinStyle, DWORD& ExStyle) const;

  TFormBorderStyle FBorderStyle = bsSizeable;
  bool FScaled = true;
  TPosition FPosition = poDesigned;
  TModalResult FModalResult = mrNone;
  TWinControl* FActiveControl = nullptr;  // borrowed: a control of this form
  bool FCreated = false;
  TNotifyEvent FOnCreate;
  TCloseEvent FOnClose;
};

// The outermost form that holds Control (walking up its parents), or null
// when the top of the chain is not a form.
TForm* GetParentForm(TControl* Control);

// ---------------------------------------------------------------------------
using TExceptionEvent = std::function<void(TObject* Sender, Exception* E)>;

// Owns the forms it creates; the first one created is the main form.
class TApplication : public TComponent {
 public:
  explicit TApplication(TComponent* AOwner);
  ~TApplication() override;
  String ClassName() const override { return L"TApplication"; }

  void Initialize() {}
  bool MainFormOnTaskBar() const { return FMainFormOnTaskBar; }
  void SetMainFormOnTaskBar(bool Value) { FMainFormOnTaskBar = Value; }
  bool ShowMainForm() const { return FShowMainForm; }
  void SetShowMainForm(bool Value) { FShowMainForm = Value; }

  // Creates a form of class T owned by the application and stores it in
  // Reference (before OnCreate runs, so OnCreate's code can reach it there);
  // the first form created becomes the main form. Then runs OnCreate.
  template <class T>
  void CreateForm(T*& Reference) {
    Reference = nullptr;
    T* form = new T(this);
    Reference = form;
    FormCreated(form);
  }

  TForm* MainForm() const { return FMainForm; }

  // Shows the main form and handles messages until the application ends
  // (Terminate, or the main form closing).
  void Run();
  // Handles the messages waiting now, without waiting for more.
  void ProcessMessages();
  // Ends Run: the message loop stops once the messages before it are handled.
  void Terminate();
  bool Terminated() const { return FTerminated; }

  // The full path of the running executable.
  String ExeName() const;
  // The caption of the application's message boxes: the executable's name
  // without its extension unless set.
  String Title() const;
  void SetTitle(const String& Value) { FTitle = Value; }

  // Called inside a catch block: reports the exception being handled through
  // OnException when set, else through ShowException. An exception that is
  // not a platform Exception is reported as an Exception with an empty message.
  void HandleException(TObject* Sender);
  // The exception report: a message box (through the message-box seam) with
  // the message, given a closing full stop when its last character sorts
  // after '.' (a letter or digit, say), the application's title as caption,
  // an OK button and the stop icon.
  void ShowException(Exception* E);
  const TExceptionEvent& OnException() const { return FOnException; }
  void SetOnException(TExceptionEvent Value) { FOnException = std::move(Value); }

 protected:
  void Notification(TComponent* AComponent, TOperation Operation) override;

 private:
  void FormCreated(TForm* Form);
  // Takes one message from the queue and dispatches it; false on WM_QUIT.
  bool HandleOneMessage(bool Wait);

  TForm* FMainForm = nullptr;
  bool FMainFormOnTaskBar = false;
  bool FShowMainForm = true;
  bool FTerminated = false;
  // WM_QUIT was taken from the queue (by Run or by ProcessMessages).
  bool FQuitReceived = false;
  String FTitle;
  TExceptionEvent FOnException;
};

// The process's application object; it lives until the process ends. A test
// may point it at an application of its own for a while.
extern TApplication* Application;
