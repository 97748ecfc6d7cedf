// The choice of the current language, from the files of the library's folder
// and the interface language handed in, so that it can be tried on any
// folder and any language without changing the machine.
//
// Order (also in docs/siblings.md):
//   1. QoMultiLang.ini [Language] Name= in the folder: a catalogue's locale
//      ("th", the file Language\th.po) or its display name ("Thai"), in any
//      case; "English" (or "en") without a catalogue of that name means English;
//   2. the interface language, through the language table, when
//      Language\<locale>.po is there;
//   3. English.
// A choice counts only when its catalogue reads without error; a catalogue
// that is missing, unreadable or refused passes the choice on to the next.
#pragma once

#include <windows.h>

#include <string>

#include "QoMultiLang/PoCatalogue.h"

namespace qomultilang {

struct Language {
  std::wstring Name;  // what QoGetLangName reports
  PoCatalogue Texts;  // empty for English
};

// The display name of a catalogue read from Language\<stem>.po: its
// X-Language-Name, else the file stem.
std::wstring DisplayName(const PoCatalogue& catalogue, const std::wstring& stem);

// Reads the catalogue file at `path`. False when it cannot be read, is larger
// than PoCatalogue::kMaxBytes or is refused by the reader.
bool LoadCatalogue(const std::wstring& path, PoCatalogue& out);

// `folder` ends with a backslash; `interfaceLanguage` is what
// GetUserDefaultUILanguage answers.
Language ChooseLanguage(const std::wstring& folder, LANGID interfaceLanguage);

}  // namespace qomultilang
