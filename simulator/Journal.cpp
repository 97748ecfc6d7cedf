#include "Journal.h"

#include <windows.h>

namespace sim {
namespace {

std::wstring Wide(std::string_view Utf8) {
  if (Utf8.empty()) return {};
  const int n = MultiByteToWideChar(CP_UTF8, 0, Utf8.data(), int(Utf8.size()), nullptr, 0);
  std::wstring text(size_t(n > 0 ? n : 0), L'\0');
  if (n > 0) MultiByteToWideChar(CP_UTF8, 0, Utf8.data(), int(Utf8.size()), text.data(), n);
  return text;
}

}  // namespace

std::wstring FormatJournalLine(const JournalLine& Fields) {
  std::wstring line;
  for (size_t i = 0; i < Fields.size(); ++i) {
    if (i > 0) line += L'\t';
    line += Fields[i];
  }
  return line;
}

std::vector<JournalLine> ParseJournal(std::string_view Utf8) {
  const std::wstring text = Wide(Utf8);
  std::vector<JournalLine> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find(L'\n', start);
    if (end == std::wstring::npos) end = text.size();
    std::wstring_view line(text.data() + start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == L'\r') line.remove_suffix(1);
    if (line.empty()) continue;
    JournalLine fields;
    for (size_t from = 0;;) {
      const size_t tab = line.find(L'\t', from);
      fields.emplace_back(line.substr(from, tab == std::wstring_view::npos ? std::wstring_view::npos : tab - from));
      if (tab == std::wstring_view::npos) break;
      from = tab + 1;
    }
    lines.push_back(std::move(fields));
  }
  return lines;
}

}  // namespace sim
