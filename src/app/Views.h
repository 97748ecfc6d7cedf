// The window's screens, each described widget by widget.
//
// A view says, for every widget the screens change, whether it is shown and
// enabled, its text and its place in the window's client area. Applying a
// view (TForm1::ShowView) sets all of that, so what a screen shows never
// depends on the screen before it; the handlers add only what moves (the
// progress, the per-cent text, the wait animation, the notes of a run, the
// refusal text, the chosen path). The title, version, logo and background
// never change and are not listed.
//
// Plain data without a form: the end-to-end driver recognises the running
// tool's screens from the same table (LookOf, Matches).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace views {

// The widgets a view sets, in the order of each view's list.
enum class Widget {
  YesButton,
  NoButton,
  RestartButton,
  BrowseButton,
  Edit1,
  ProgressBar1,
  MessageLabel,
  QuestionLabel,
  WaitLabel,
  NoteLabel1,
  NoteLabel2,
  NoteLabel3,
  NoteLabel4,
  RunNoteLabel,
  PercentLabel,
};
inline constexpr std::size_t WidgetCount = 15;
static_assert(static_cast<std::size_t>(Widget::PercentLabel) + 1 == WidgetCount);
const char* WidgetName(Widget W);

enum class ViewId {
  Start,        // the file box, Browse, No; Yes waits for a file
  NoDriver,     // only the notice that the ME interface driver is missing, and No
  FileChosen,   // a file in the box, Yes enabled
  RunStarting,  // Yes pressed: nothing usable until the run's first event
  Flashing,     // the bar creeps while the ROM tool flashes
  RunUp,        // the bar runs up to 100 after the flashing view
  // The run-up when flashing ended before the first creep tick: the flashing
  // view never came, so the start screen's text and note stay and the bar
  // and per-cent stay hidden.
  QuickRunUp,
  Completed,        // restart or No
  QuickCompleted,   // the same after a quick run-up: the note stays beside the text
  MeUpdateFailed,   // the BIOS is new, the ME update failed: restart or No
  QuickMeUpdateFailed,
  UpdateFailed,  // "BIOS update fail.": only Exit
  WrongFile,     // "BIOS file is not correct.": only Exit
  GuardRefused,  // a guard refused the flash: the file stays, Yes starts again
};
inline constexpr std::size_t ViewCount = 14;
static_assert(static_cast<std::size_t>(ViewId::GuardRefused) + 1 == ViewCount);

enum class Shown {
  No,
  Yes,
  WithText,  // shown when the text the form gave it is not empty (the run's notes)
};

// The text a view gives a widget: a texts:: name, translated when applied,
// or Dynamic: the form's own (per-cent, wait animation, notes, refusal, path).
inline constexpr const wchar_t* Dynamic = nullptr;

struct WidgetState {
  Shown Visible;
  bool Enabled;
  const wchar_t* Caption;
  int Left;
  int Top;
  // 0: the widget's own size (a button's face, an auto-sized label's text).
  int Width = 0;
  int Height = 0;
};

struct View {
  ViewId Id;
  const char* Name;
  // While the run owns the window: no button leads anywhere and the window
  // refuses to close. Every other view has an enabled way out.
  bool RunGoesOn;
  WidgetState Widgets[WidgetCount];

  const WidgetState& operator[](Widget W) const { return Widgets[static_cast<std::size_t>(W)]; }
};

// The widgets the keyboard reaches, in the order Tab follows (reading order:
// the file box, Browse, Yes or the restart, No or Exit). In each view Tab
// passes over those the view hides or disables.
const std::vector<Widget>& TabOrder();
// The widget that has the focus when a view comes: the step forward it
// invites (Yes, the restart), else the way there (Browse), else the way out
// (No, Exit); none while the run owns the window, so the window itself
// keeps the focus.
std::optional<Widget> FirstFocus(ViewId Id);

// Every view, in the order of ViewId.
const View& ViewOf(ViewId Id);
const std::vector<ViewId>& AllViews();
const char* ViewName(ViewId Id);

// What a view shows through windows of their own, as another program sees
// it: the shown skin buttons (caption in English, enabled, place), the file
// box and the progress bar. The labels have no windows.
struct ButtonLook {
  std::wstring Caption;
  bool Enabled = false;
  int Left = 0;
  int Top = 0;
  bool operator==(const ButtonLook&) const = default;
};
struct WindowedLook {
  std::vector<ButtonLook> Buttons;  // the shown ones, in any order
  bool FileBoxShown = false;
  bool ProgressBarShown = false;
};
WindowedLook LookOf(ViewId Id);
// Whether Seen is what view Id shows through windows: the same shown
// buttons, and the file box and bar shown or hidden as the view says.
bool Matches(const WindowedLook& Seen, ViewId Id);

}  // namespace views
