// A language catalogue in gettext's PO format: the English texts the tool
// shows (msgid) and their translations (msgstr), read from one UTF-8 file of
// the Language folder.
//
// Class index:
//   PoCatalogue - reads the text of a PO file and looks translations up
//
// What is read (also in docs/siblings.md):
//   - entries of msgid and msgstr, each a string or several strings in a row
//     (continuation lines) that are joined;
//   - the escapes \n \t \r \\ \" \a \b \f \v, octal \ooo and hex \xHH;
//   - the header (the entry with an empty msgid): its Content-Type must say
//     charset=UTF-8; Language and X-Language-Name are kept.
// What is not used, as gettext does not use it: comments of every kind
// (#, #., #:, #|, and obsolete #~ entries), entries flagged "#, fuzzy", and
// entries with an empty msgstr. Entries with plural forms (msgid_plural) or a
// context (msgctxt) are not used either and each leaves a warning.
// What refuses the whole catalogue, as msgfmt would: a syntax error, an
// unterminated string, an unknown escape, a duplicate msgid, a missing header
// or a charset other than UTF-8, invalid UTF-8 in a text, a text holding a
// null, msgid and msgstr disagreeing on a leading or trailing line break, and
// a file larger than kMaxBytes. A refused catalogue holds nothing, so no half
// of it is ever shown.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace qomultilang {

class PoCatalogue {
 public:
  // A catalogue larger than this is not a catalogue.
  static constexpr size_t kMaxBytes = 4u << 20;

  // Reads the whole text of a PO file. False, leaving the catalogue empty and
  // Error() saying why, when the text is not a well-formed catalogue.
  bool Parse(std::string_view bytes);

  // The translation of `msgid`, or null when the catalogue has none to use.
  const std::wstring* Find(const std::wstring& msgid) const;

  size_t Size() const { return m_texts.size(); }

  // The header's X-Language-Name ("Thai"), empty when it has none.
  const std::wstring& LanguageName() const { return m_languageName; }
  // The header's Language ("th", "zh_CN"), empty when it has none.
  const std::wstring& Locale() const { return m_locale; }

  // Entries read but not used (plural forms, contexts), one line each.
  const std::vector<std::string>& Warnings() const { return m_warnings; }
  // Why the last Parse refused the catalogue; empty after a success.
  const std::string& Error() const { return m_error; }

 private:
  void Clear();

  std::unordered_map<std::wstring, std::wstring> m_texts;
  std::wstring m_languageName;
  std::wstring m_locale;
  std::vector<std::string> m_warnings;
  std::string m_error;
};

// Decodes UTF-8 into UTF-16. False for anything that is not UTF-8: a bad
// lead or continuation byte, a cut sequence, an overlong form, a surrogate,
// a value above U+10FFFF.
bool DecodeUtf8(std::string_view utf8, std::wstring& out);

}  // namespace qomultilang
