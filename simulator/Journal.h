// simulator.log, the journal every stand-in of a kit keeps: one line a run
// or an event, its fields separated by tabs (the program's name, its working
// directory, then its arguments or the event and its details), in UTF-8
// with CR LF. The probe batch files write the same form with echo. This is
// the one description of the format: the stand-ins write through it, and
// the tests that read a journal read through it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace sim {

using JournalLine = std::vector<std::wstring>;

// The line's text without its line end.
std::wstring FormatJournalLine(const JournalLine& Fields);

// Every line of a journal's bytes, split into its fields; a line may end in
// LF or CR LF, a last line may lack its end, and empty lines are skipped.
std::vector<JournalLine> ParseJournal(std::string_view Utf8);

}  // namespace sim
