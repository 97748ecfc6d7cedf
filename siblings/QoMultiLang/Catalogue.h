// A language catalogue: the English texts the tool shows and their
// translations, read from one UTF-8 text file of the Language folder.
//
// Class index:
//   Catalogue - parses the text of a catalogue file and looks texts up
//
// Format (also in docs/siblings.md):
//   # a comment line
//   > English text, exactly as the tool passes it
//   = its translation
// One space follows the marker; "\n", "\t" and "\\" stand for a line
// break, a tab and a backslash. Blank lines and other lines are skipped; a
// "=" line without a "> " line before it is ignored; a later entry for the
// same text replaces an earlier one. A UTF-8 byte order mark is allowed.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>

namespace qomultilang {

class Catalogue {
 public:
  // False, leaving the catalogue empty, when the text is not valid UTF-8.
  bool Parse(std::string_view utf8);

  // The translation of `source`, or null when the catalogue has none.
  const std::wstring* Find(const std::wstring& source) const;

  size_t Size() const { return m_entries.size(); }

 private:
  std::unordered_map<std::wstring, std::wstring> m_entries;
};

}  // namespace qomultilang
