// What a screen reader gets from the real BIOSUpdate.exe, read from another
// process through the window's accessible object: the exact texts and states
// of every view (start, file chosen, flashing, completion, both failures, the
// notice without the ME driver), the wait text moving and the per-cent figure
// during a flash, and the alert the outcome raises. Each scenario runs in
// English, German and Thai, chosen by the language library's setting file in
// the kit, with the expected texts taken from the kit's own catalogues.
#include <gtest/gtest.h>

#include <oleacc.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "KitCopy.h"
#include "QoMultiLang/LanguageChoice.h"
#include "Scenario.h"
#include "ScreenReader.h"
#include "ToolDriver.h"
#include "app/Texts.h"

namespace e2e {
namespace {

constexpr DWORD CompletionTimeoutMs = 120000;
constexpr DWORD FailureTimeoutMs = 60000;
constexpr DWORD ExitTimeoutMs = 20000;
// A view is read once the window has settled into it.
constexpr DWORD ReadTimeoutMs = 5000;

using Lines = std::vector<std::string>;

// The texts of one language catalogue (Language\<locale>.po), read by the
// language library's own reader; English has none. A text without a usable
// translation is shown as it stands.
class Catalogue {
public:
  Catalogue() = default;
  explicit Catalogue(const std::wstring& Path) {
    EXPECT_TRUE(qomultilang::LoadCatalogue(Path, FTexts)) << ToUtf8(Path) << ": " << FTexts.Error();
  }

  // The translation as UTF-8.
  std::string operator()(const std::string& English) const {
    const std::wstring* found = FTexts.Find(FromUtf8(English));
    return found != nullptr ? ToUtf8(*found) : English;
  }
  std::size_t Size() const { return FTexts.Size(); }

private:
  qomultilang::PoCatalogue FTexts;
};

// The English texts, from the tool's own list.
const std::string SelectBiosFile = ToUtf8(texts::SelectBiosFile);
const std::string Browse = ToUtf8(texts::Browse);
const std::string Yes = ToUtf8(texts::Yes);
const std::string No = ToUtf8(texts::No);
const std::string Exit = ToUtf8(texts::Exit);
const std::string Note2 = ToUtf8(texts::Note2);
const std::string NoDriverNotice = ToUtf8(texts::NoMeDriver);
const std::string DoNotShutDown = ToUtf8(texts::DoNotShutDown);
const std::string Completed = ToUtf8(texts::Completed);
const std::string UpdateFailed = ToUtf8(texts::UpdateFailed);
const std::string WrongFile = ToUtf8(texts::WrongFile);
const std::vector<std::string> WaitSteps = [] {
  std::vector<std::string> steps;
  for (const wchar_t* step : texts::WaitSteps) {
    steps.push_back(ToUtf8(step));
  }
  return steps;
}();

std::string Text(const std::string& Shown) { return "text \"" + Shown + "\""; }
// Each view puts the keyboard focus on the button it invites.
std::string Button(const std::string& Caption, bool Enabled = true, bool Focused = false) {
  return "button \"" + Caption + "\"" + (Enabled ? "" : " unavailable") + (Focused ? " focused" : "");
}

std::string Show(const Lines& L) {
  std::string out;
  for (const std::string& line : L) {
    out += "\n  " + line;
  }
  return out;
}

// Reads the window until it shows Expected (the window may still be between
// two steps of a view); the last reading otherwise.
Lines ReadUntil(HWND Window, const Lines& Expected, DWORD TimeoutMs = ReadTimeoutMs) {
  Lines seen;
  WaitUntil([&] { return (seen = ReadScreen(Window)) == Expected; }, TimeoutMs, 200);
  return seen;
}

struct Language {
  const char* Name;    // the setting's Name=, the catalogue's display name
  const char* Locale;  // the catalogue's file name; none for English
};
void PrintTo(const Language& L, std::ostream* Out) { *Out << L.Name; }

class ScreenTexts : public ::testing::TestWithParam<Language> {
protected:
  // A fresh kit whose language setting file names this test's language.
  std::unique_ptr<KitCopy> MakeKit(const BoardSettings& Board, const std::vector<std::wstring>& Capsules) {
    auto kit = MakeScenarioKit(Board, Capsules);
    const std::string language = GetParam().Name;
    EXPECT_TRUE(WriteFileBytes(kit->File(L"QoMultiLang.ini"), "[Language]\r\nName=" + language + "\r\n"));
    if (GetParam().Locale == nullptr) {
      Tr = std::make_unique<Catalogue>();
    } else {
      Tr = std::make_unique<Catalogue>(kit->File(L"Language\\" + FromUtf8(GetParam().Locale) + L".po"));
      EXPECT_GT(Tr->Size(), 0u) << "no catalogue for " << language;
      // Else the test could not tell a translated screen from an English one.
      EXPECT_NE((*Tr)(UpdateFailed), UpdateFailed);
    }
    return kit;
  }

  // The lines every view starts with.
  Lines Top() const { return {"client \"" + ToUtf8(texts::WindowText) + "\"", Text(ToUtf8(texts::Title)), Text(ToUtf8(texts::Version))}; }
  Lines StartView(const std::wstring& File, bool Chosen) const {
    Lines v = Top();
    const Catalogue& t = *Tr;
    v.insert(v.end(), {Text(t(SelectBiosFile)), Button(t(Browse), true, !Chosen), "edit \"" + ToUtf8(File) + "\"",
                       Text(t(Note2)), Button(t(Yes), Chosen, Chosen), Button(t(No))});
    return v;
  }
  Lines FailureView(const std::string& Failure) const {
    Lines v = Top();
    v.insert(v.end(), {Text((*Tr)(Failure)), Button((*Tr)(Exit), true, true)});
    return v;
  }

  // The views are told apart by their texts alone, so the same steps serve
  // every language.
  void StartWithFile(ToolProcess& Tool, const KitCopy& Kit, const std::wstring& Capsule) {
    ASSERT_TRUE(Tool.Start(Kit.Folder())) << Tool.Error();
    const Lines start = StartView(L"", false);
    ASSERT_EQ(ReadUntil(Tool.Window(), start, 10000), start);
    ASSERT_TRUE(Tool.ChooseFile(Capsule, 30000, FromUtf8((*Tr)(Browse)))) << Tool.Error();
    const Lines chosen = StartView(Capsule, true);
    ASSERT_EQ(ReadUntil(Tool.Window(), chosen), chosen);
  }

  // Yes through its default action, as UI automation presses a button.
  void PressYes(const ToolProcess& Tool) {
    ASSERT_TRUE(PressButton(Tool.Window(), FromUtf8((*Tr)(Yes))));
  }

  std::unique_ptr<Catalogue> Tr;
};

TEST_P(ScreenTexts, AFlashReadsStartFileChosenFlashingAndCompletion) {
  MeDriverValue driver(true);
  ASSERT_TRUE(driver.Ok());
  BoardSettings board;
  // Long enough for the flashing view (4.8 s after the flash starts) and
  // for the wait text to move on during the flash.
  board.FlashSeconds = 9;
  const auto kit = MakeKit(board, {L"demo.cap"});
  const Catalogue& t = *Tr;

  ToolProcess tool;
  ASSERT_NO_FATAL_FAILURE(StartWithFile(tool, *kit, kit->CapsulePath(L"demo.cap")));
  ScreenEvents events(tool.Window());
  ASSERT_TRUE(events.Listening());
  ASSERT_NO_FATAL_FAILURE(PressYes(tool));
  Lines last;
  ASSERT_TRUE(WaitUntil(
      [&] {
        last = ReadScreen(tool.Window());
        return std::find(last.begin(), last.end(), Text(t(DoNotShutDown))) != last.end();
      },
      FailureTimeoutMs, 250))
      << "no flashing view; the window reads:" << Show(last);

  // The flashing view: the warning, the wait text, the bar and its figure.
  // The wait text moves on every second; the figure is the bar's value.
  std::set<std::string> waitTexts;
  std::set<std::string> translatedSteps;
  for (const std::string& step : WaitSteps) {
    translatedSteps.insert(t(step));
  }
  bool matched = false;
  WaitUntil(
      [&] {
        last = ReadScreen(tool.Window());
        if (last.size() != 9) {
          return false;
        }
        const std::string wait = last[4].size() > 7 ? last[4].substr(6, last[4].size() - 7) : "";
        const std::string bar = last[5];
        const std::string percent = bar.substr(bar.rfind(' ') + 1);
        const std::string figure = percent.substr(0, percent.size() - 1);
        Lines expected = Top();
        expected.insert(expected.end(), {Text(t(DoNotShutDown)), Text(wait), "progress bar " + figure + "%",
                                         Text(figure + " %"), Button(t(Yes), false), Button(t(No), false)});
        if (last != expected || translatedSteps.count(wait) == 0 || figure.empty() || figure == "0") {
          return false;
        }
        matched = true;
        waitTexts.insert(wait);
        return waitTexts.size() >= 2;
      },
      8000, 250);
  EXPECT_TRUE(matched) << "the flashing view reads:" << Show(last);
  EXPECT_GE(waitTexts.size(), 2u) << "the wait text did not move; it reads:" << Show(last);

  Lines completion = Top();
  completion.insert(completion.end(), {Text(t(Completed)), Button(t(Yes), true, true), Button(t(No))});
  ASSERT_EQ(ReadUntil(tool.Window(), completion, CompletionTimeoutMs), completion);

  // A screen reader heard the outcome once, and the moving texts as they changed.
  EXPECT_TRUE(WaitUntil([&] { return !events.Heard(EVENT_SYSTEM_ALERT).empty(); }, 3000));
  EXPECT_EQ(events.Heard(EVENT_SYSTEM_ALERT), Lines{Text(t(Completed))});
  const Lines renamed = events.Heard(EVENT_OBJECT_NAMECHANGE);
  std::set<std::string> heardWaits;
  for (const std::string& step : translatedSteps) {
    if (std::find(renamed.begin(), renamed.end(), Text(step)) != renamed.end()) {
      heardWaits.insert(step);
    }
  }
  EXPECT_GE(heardWaits.size(), 2u) << "name changes heard:" << Show(renamed);
  const Lines values = events.Heard(EVENT_OBJECT_VALUECHANGE);
  EXPECT_NE(std::find(values.begin(), values.end(), "progress bar 100%"), values.end())
      << "value changes heard:" << Show(values);

  ASSERT_TRUE(tool.Click(FromUtf8(t(No)))) << tool.Error();
  EXPECT_EQ(tool.WaitForExit(ExitTimeoutMs), std::optional<DWORD>(0)) << tool.Describe();
}

struct FailureText {
  const char* Name;
  const wchar_t* Capsule;
  const std::string* Text;
};

TEST_P(ScreenTexts, EachFailureReadsItsOwnText) {
  MeDriverValue driver(true);
  ASSERT_TRUE(driver.Ok());
  // A capsule for another board, and one whose check fails.
  for (const FailureText& c : {FailureText{"wrong model", L"wrong model.cap", &WrongFile},
                               FailureText{"damaged", L"damaged.cap", &UpdateFailed}}) {
    SCOPED_TRACE(c.Name);
    const auto kit = MakeKit(BoardSettings{}, {c.Capsule});
    ToolProcess tool;
    ASSERT_NO_FATAL_FAILURE(StartWithFile(tool, *kit, kit->CapsulePath(c.Capsule)));
    ScreenEvents events(tool.Window());
    ASSERT_TRUE(events.Listening());
    ASSERT_NO_FATAL_FAILURE(PressYes(tool));
    const Lines failure = FailureView(*c.Text);
    ASSERT_EQ(ReadUntil(tool.Window(), failure, FailureTimeoutMs), failure);
    EXPECT_TRUE(WaitUntil([&] { return !events.Heard(EVENT_SYSTEM_ALERT).empty(); }, 3000));
    EXPECT_EQ(events.Heard(EVENT_SYSTEM_ALERT), Lines{Text((*Tr)(*c.Text))});
    ASSERT_TRUE(tool.Click(FromUtf8((*Tr)(Exit)))) << tool.Error();
    EXPECT_EQ(tool.WaitForExit(ExitTimeoutMs), std::optional<DWORD>(0)) << tool.Describe();
  }
}

TEST_P(ScreenTexts, WithoutTheMeDriverTheNoticeIsRead) {
  MeDriverValue driver(false);
  ASSERT_TRUE(driver.Ok());
  const auto kit = MakeKit(BoardSettings{}, {});
  ToolProcess tool;
  ASSERT_TRUE(tool.Start(kit->Folder())) << tool.Error();
  Lines notice = Top();
  notice.insert(notice.end(), {Text((*Tr)(NoDriverNotice)), Button((*Tr)(Yes), false), Button((*Tr)(No), true, true)});
  EXPECT_EQ(ReadUntil(tool.Window(), notice, 10000), notice);
  ASSERT_TRUE(tool.Click(FromUtf8((*Tr)(No)))) << tool.Error();
  EXPECT_EQ(tool.WaitForExit(ExitTimeoutMs), std::optional<DWORD>(0)) << tool.Describe();
}

INSTANTIATE_TEST_SUITE_P(Kit, ScreenTexts,
                         ::testing::Values(Language{"English", nullptr}, Language{"German", "de"}, Language{"Thai", "th"}),
                         [](const ::testing::TestParamInfo<Language>& Info) { return std::string(Info.param.Name); });

}  // namespace
}  // namespace e2e
