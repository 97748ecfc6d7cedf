// Every text the tool shows, in English. The translated ones are listed in
// Texts.inc, each passes through TranslateText at the moment it is shown, and
// the language library's catalogues hold exactly these as their msgids. The
// title, the version and the per-cent numbers are shown as they stand.
#pragma once

#include "update/Version.h"

namespace texts {

// Each translated text as a constant: texts::Browse, texts::UpdateFailed, ...
#define TOOL_TEXT(Name, English, Note) inline constexpr const wchar_t* Name = English;
#include "app/Texts.inc"
#undef TOOL_TEXT

// The wait-text animation, one step a second.
inline constexpr const wchar_t* WaitSteps[5] = {WaitStep1, WaitStep2, Wait, WaitStep4, WaitStep5};

// One text of the list: its name in the code, the English text, and the
// note that the translators' template shows beside it.
struct ToolText {
  const char* Name;
  const wchar_t* English;
  const char* Note;
};

// Every translated text, in the list's order.
inline constexpr ToolText All[] = {
#define TOOL_TEXT(Name, English, Note) {#Name, English, Note},
#include "app/Texts.inc"
#undef TOOL_TEXT
};

// Shown as they stand in every language.
inline constexpr const wchar_t* Title = L"Corvault";
inline constexpr const wchar_t* Version = L"V" BIOSUPDATE_VERSION_WTEXT;
inline constexpr const wchar_t* PercentSuffix = L" %";

// The window's text (the task-bar name); the form's Caption stays "Update".
inline constexpr const wchar_t* WindowText = L"BIOS update tool";
inline constexpr const wchar_t* FormCaption = L"Update";

}  // namespace texts
