/*
 * Holds the fixed table that says how each screen of the window looks, one row per ViewId and one
 * cell per widget, and answers questions about it. The rows are put together from named cells that
 * screens share, so a change to one cell reaches each row that uses it. Lookup goes by index
 * through ViewOf, which is why the order of the rows is checked at compile time. FirstFocus and
 * LookOf derive the starting focus and the outward appearance from the same rows, and Matches
 * compares such an appearance with what was seen of a window.
 */
#include "app/Views.h"

#include <algorithm>

#include "app/Texts.h"

namespace views {

namespace {

// The rows the views share. A hidden button is also disabled, so a click
// that reaches it some other way finds nothing to do.
constexpr int ButtonTop = 348;
// A cell reads shown, enabled, caption, left, top, then width and height. The buttons leave out
// the last two, which then stay 0 and keep the button's own size.
constexpr WidgetState YesHidden{Shown::No, false, texts::Yes, 244, ButtonTop};
constexpr WidgetState YesDisabled{Shown::Yes, false, texts::Yes, 244, ButtonTop};
constexpr WidgetState YesEnabled{Shown::Yes, true, texts::Yes, 244, ButtonTop};
constexpr WidgetState NoEnabled{Shown::Yes, true, texts::No, 365, ButtonTop};
constexpr WidgetState NoDisabled{Shown::Yes, false, texts::No, 365, ButtonTop};
// Exit is the No button under another caption: it goes into the NoButton column and has No's
// place.
constexpr WidgetState ExitEnabled{Shown::Yes, true, texts::Exit, 365, ButtonTop};
// The restart lies exactly under Yes; only one of the two is ever shown.
constexpr WidgetState RestartHidden{Shown::No, false, texts::Yes, 244, ButtonTop};
// Equal to YesEnabled in caption and place, so a WindowedLook cannot tell the two buttons apart.
// The file box does: the rows with the restart hide it, the rows with an enabled Yes show it.
constexpr WidgetState RestartEnabled{Shown::Yes, true, texts::Yes, 244, ButtonTop};
constexpr WidgetState BrowseEnabled{Shown::Yes, true, texts::Browse, 347, 80};
constexpr WidgetState BrowseDisabled{Shown::Yes, false, texts::Browse, 347, 80};
constexpr WidgetState BrowseHidden{Shown::No, false, texts::Browse, 347, 80};

constexpr WidgetState BoxShown{Shown::Yes, true, Dynamic, 34, 83, 305, 21};
// The box takes part in TabOrder, so like the buttons it is disabled when hidden. The bar and the
// labels stay enabled in their hidden cells.
constexpr WidgetState BoxHidden{Shown::No, false, Dynamic, 34, 83, 305, 21};
constexpr WidgetState BarShown{Shown::Yes, true, Dynamic, 34, 138, 385, 17};
constexpr WidgetState BarHidden{Shown::No, true, Dynamic, 34, 138, 385, 17};

constexpr WidgetState SelectFile{Shown::Yes, true, texts::SelectBiosFile, 34, 53, 410, 70};
constexpr WidgetState SelectFileHidden{Shown::No, true, texts::SelectBiosFile, 34, 53, 410, 70};
// The failure text takes the message's place; the message goes 30 px lower.
constexpr WidgetState MessageMovedDown{Shown::No, true, texts::SelectBiosFile, 34, 83, 410, 70};

constexpr WidgetState QuestionHidden{Shown::No, true, texts::Continue, 34, 240, 410, 20};
constexpr WidgetState DoNotShutDown{Shown::Yes, true, texts::DoNotShutDown, 34, 64, 410, 20};
// Below the start screen's note, above the button band; room for the
// longest refusal in a Thai or German font.
constexpr WidgetState Refusal{Shown::Yes, true, Dynamic, 34, 215, 410, 110};

constexpr WidgetState WaitHidden{Shown::No, true, texts::Wait, 34, 104};
constexpr WidgetState WaitShown{Shown::Yes, true, Dynamic, 34, 104};

// Notes 1, 3 and 4 have only a hidden cell because no row shows them. They still need a column, as
// a view sets all the widgets.
constexpr WidgetState Note1Hidden{Shown::No, true, texts::Note1, 34, 118, 410, 40};
// Ends at 120 + 90 = 210, just above the run notes and the refusal, which run from 215 to 325 and
// so stay clear of the buttons at 348.
constexpr WidgetState Note2Shown{Shown::Yes, true, texts::Note2, 34, 120, 410, 90};
constexpr WidgetState Note2Hidden{Shown::No, true, texts::Note2, 34, 120, 410, 90};
constexpr WidgetState Note3Hidden{Shown::No, true, texts::Note3, 34, 150, 410, 40};
constexpr WidgetState Note4Hidden{Shown::No, true, texts::Note4, 34, 180, 410, 70};

// The probe still checking, or a finished run's notes; room for two notes.
constexpr WidgetState RunNotes{Shown::WithText, true, Dynamic, 34, 215, 410, 110};
constexpr WidgetState RunNotesHidden{Shown::No, true, Dynamic, 34, 215, 410, 110};

constexpr WidgetState PercentHidden{Shown::No, true, Dynamic, 430, 10};
// Stands to the right of the bar, which ends at 34 + 385 = 419.
constexpr WidgetState PercentShown{Shown::Yes, true, Dynamic, 426, 140};

constexpr WidgetState CompletedText{Shown::Yes, true, texts::Completed, 34, 53, 410, 70};
constexpr WidgetState MeFailedText{Shown::Yes, true, texts::MeUpdateFailed, 34, 53, 410, 70};

// Columns: Yes, No, Restart, Browse, Edit1, ProgressBar1, MessageLabel,
// QuestionLabel, WaitLabel, NoteLabel1 to 4, RunNoteLabel, PercentLabel.
constexpr View Table[ViewCount] = {
    {ViewId::Start, "start", false,
     {YesDisabled, NoEnabled, RestartHidden, BrowseEnabled, BoxShown, BarHidden, SelectFile, QuestionHidden,
      WaitHidden, Note1Hidden, Note2Shown, Note3Hidden, Note4Hidden, RunNotes, PercentHidden}},
    {ViewId::NoDriver, "ME driver notice", false,
     {YesDisabled, NoEnabled, RestartHidden, BrowseHidden, BoxHidden, BarHidden, SelectFileHidden, QuestionHidden,
      WaitHidden, Note1Hidden, {Shown::Yes, true, texts::NoMeDriver, 34, 53, 410, 90}, Note3Hidden, Note4Hidden,
      RunNotesHidden, PercentHidden}},
    {ViewId::FileChosen, "file chosen", false,
     {YesEnabled, NoEnabled, RestartHidden, BrowseEnabled, BoxShown, BarHidden, SelectFile, QuestionHidden,
      WaitHidden, Note1Hidden, Note2Shown, Note3Hidden, Note4Hidden, RunNotes, PercentHidden}},
    // The chosen file stays as it is until the run is over.
    {ViewId::RunStarting, "run starting", true,
     {YesDisabled, NoDisabled, RestartHidden, BrowseDisabled, BoxShown, BarHidden, SelectFile, QuestionHidden,
      WaitHidden, Note1Hidden, Note2Shown, Note3Hidden, Note4Hidden, RunNotes, PercentHidden}},
    {ViewId::Flashing, "flashing", true,
     {YesDisabled, NoDisabled, RestartHidden, BrowseHidden, BoxHidden, BarShown, SelectFileHidden, DoNotShutDown,
      WaitShown, Note1Hidden, Note2Hidden, Note3Hidden, Note4Hidden, RunNotesHidden, PercentShown}},
    {ViewId::RunUp, "run-up", true,
     {YesDisabled, NoDisabled, RestartHidden, BrowseHidden, BoxHidden, BarShown, SelectFileHidden, DoNotShutDown,
      WaitShown, Note1Hidden, Note2Hidden, Note3Hidden, Note4Hidden, RunNotesHidden, PercentShown}},
    {ViewId::QuickRunUp, "run-up without the flashing view", true,
     {YesDisabled, NoDisabled, RestartHidden, BrowseHidden, BoxHidden, BarHidden, SelectFile, QuestionHidden,
      WaitHidden, Note1Hidden, Note2Shown, Note3Hidden, Note4Hidden, RunNotes, PercentHidden}},
    {ViewId::Completed, "completion", false,
     {YesHidden, NoEnabled, RestartEnabled, BrowseHidden, BoxHidden, BarHidden, CompletedText, QuestionHidden,
      WaitHidden, Note1Hidden, Note2Hidden, Note3Hidden, Note4Hidden, RunNotes, PercentHidden}},
    {ViewId::QuickCompleted, "completion without the flashing view", false,
     {YesHidden, NoEnabled, RestartEnabled, BrowseHidden, BoxHidden, BarHidden, CompletedText, QuestionHidden,
      WaitHidden, Note1Hidden, Note2Shown, Note3Hidden, Note4Hidden, RunNotes, PercentHidden}},
    {ViewId::MeUpdateFailed, "completion after a failed ME update", false,
     {YesHidden, NoEnabled, RestartEnabled, BrowseHidden, BoxHidden, BarHidden, MeFailedText, QuestionHidden,
      WaitHidden, Note1Hidden, Note2Hidden, Note3Hidden, Note4Hidden, RunNotes, PercentHidden}},
    {ViewId::QuickMeUpdateFailed, "completion after a failed ME update without the flashing view", false,
     {YesHidden, NoEnabled, RestartEnabled, BrowseHidden, BoxHidden, BarHidden, MeFailedText, QuestionHidden,
      WaitHidden, Note1Hidden, Note2Shown, Note3Hidden, Note4Hidden, RunNotes, PercentHidden}},
    {ViewId::UpdateFailed, "update failed", false,
     {YesHidden, ExitEnabled, RestartHidden, BrowseHidden, BoxHidden, BarHidden, MessageMovedDown,
      {Shown::Yes, true, texts::UpdateFailed, 34, 53, 410, 20}, WaitHidden, Note1Hidden, Note2Hidden, Note3Hidden,
      Note4Hidden, RunNotes, PercentHidden}},
    {ViewId::WrongFile, "wrong file", false,
     {YesHidden, ExitEnabled, RestartHidden, BrowseHidden, BoxHidden, BarHidden, MessageMovedDown,
      {Shown::Yes, true, texts::WrongFile, 34, 53, 410, 20}, WaitHidden, Note1Hidden, Note2Hidden, Note3Hidden,
      Note4Hidden, RunNotes, PercentHidden}},
    // Nothing was flashed and the chosen file stays: once the cause is
    // fixed, Yes starts the run again.
    {ViewId::GuardRefused, "guard refusal", false,
     {YesEnabled, NoEnabled, RestartHidden, BrowseEnabled, BoxShown, BarHidden, SelectFile, Refusal, WaitHidden,
      Note1Hidden, Note2Shown, Note3Hidden, Note4Hidden, RunNotesHidden, PercentHidden}},
};

// Indexed by Widget, so the order must be that of the enum. The compiler rejects a name too many,
// but a missing one would leave a null pointer at the end, and a swapped pair goes unnoticed.
const char* const WidgetNames[WidgetCount] = {
    "YesButton",  "NoButton",   "RestartButton", "BrowseButton", "Edit1",        "ProgressBar1", "MessageLabel",
    "QuestionLabel", "WaitLabel", "NoteLabel1", "NoteLabel2",    "NoteLabel3",   "NoteLabel4",   "RunNoteLabel",
    "PercentLabel",
};

// The table is read by ViewId: a row out of order would show one screen
// for another.
constexpr bool TableInOrder() {
  // Runs at compile time. A row left out at the end is caught too: it would be zero-filled, and
  // its Id 0 does not equal its index.
  for (std::size_t i = 0; i < ViewCount; ++i) {
    if (static_cast<std::size_t>(Table[i].Id) != i) {
      return false;
    }
  }
  return true;
}
static_assert(TableInOrder(), "the views are listed in the order of ViewId");

}  // namespace

// There is no range check: W must be one of the enumerators.
const char* WidgetName(Widget W) {
  return WidgetNames[static_cast<std::size_t>(W)];
}

const std::vector<Widget>& TabOrder() {
  // Built at the first call and kept until the program ends, so callers may hold on to the
  // reference.
  static const std::vector<Widget> order = {Widget::Edit1, Widget::BrowseButton, Widget::YesButton,
                                            Widget::RestartButton, Widget::NoButton};
  return order;
}

// Takes the first button in order of preference that is both shown and enabled. On the start
// screen Yes is disabled and the restart hidden, so Browse gets the focus; after a failed update
// just the NoButton is left, there captioned Exit.
std::optional<Widget> FirstFocus(ViewId Id) {
  const View& view = ViewOf(Id);
  if (view.RunGoesOn) {
    return std::nullopt;
  }
  // This is the order of preference, not the Tab order: Yes and the restart come before Browse.
  // The two never compete, since no row shows both.
  for (Widget button : {Widget::YesButton, Widget::RestartButton, Widget::BrowseButton, Widget::NoButton}) {
    const WidgetState& state = view[button];
    if (state.Visible == Shown::Yes && state.Enabled) {
      return button;
    }
  }
  return std::nullopt;
}

// Plain indexing, which TableInOrder makes valid. The reference points into the constant table and
// stays good for the whole run.
const View& ViewOf(ViewId Id) {
  return Table[static_cast<std::size_t>(Id)];
}

const std::vector<ViewId>& AllViews() {
  // Collected from the table itself, so a new row appears here without a second list to keep up to
  // date.
  static const std::vector<ViewId> all = [] {
    std::vector<ViewId> ids;
    for (const View& view : Table) {
      ids.push_back(view.Id);
    }
    return ids;
  }();
  return all;
}

const char* ViewName(ViewId Id) {
  return ViewOf(Id).Name;
}

// Reduces a view to what can be seen from outside. Different views may give the same look:
// Flashing and RunUp do, as do UpdateFailed and WrongFile, or FileChosen and GuardRefused, because
// they differ only in labels or not at all.
WindowedLook LookOf(ViewId Id) {
  const View& view = ViewOf(Id);
  WindowedLook look;
  for (Widget button : {Widget::YesButton, Widget::NoButton, Widget::RestartButton, Widget::BrowseButton}) {
    const WidgetState& state = view[button];
    if (state.Visible == Shown::Yes) {
      // The caption becomes a std::wstring, which cannot be made from a null pointer. A button's
      // cell must therefore name a text and never use Dynamic.
      look.Buttons.push_back({state.Caption, state.Enabled, state.Left, state.Top});
    }
  }
  look.FileBoxShown = view[Widget::Edit1].Visible == Shown::Yes;
  look.ProgressBarShown = view[Widget::ProgressBar1].Visible == Shown::Yes;
  return look;
}

// True says that Seen fits view Id, not that it fits no other: a look with an enabled No, an
// enabled restart and neither box nor bar matches all four completion views.
bool Matches(const WindowedLook& Seen, ViewId Id) {
  const WindowedLook expected = LookOf(Id);
  // The sizes must be compared first, because the three-iterator is_permutation below takes the
  // second list to be at least as long as the first.
  if (Seen.FileBoxShown != expected.FileBoxShown || Seen.ProgressBarShown != expected.ProgressBarShown ||
      Seen.Buttons.size() != expected.Buttons.size()) {
    return false;
  }
  // The order in which the buttons were found does not matter, but caption, enabled state and
  // place must all agree exactly.
  return std::is_permutation(Seen.Buttons.begin(), Seen.Buttons.end(), expected.Buttons.begin());
}

}  // namespace views
