// The result of a run as one JSON document, for the deployment engine and
// the admin's scripts (BIOSUpdate.exe /install <capsule> /result:<file>).
// Its fields are described in docs/result-schema.md and checked against
// docs/result.schema.json.
//
// Text is UTF-16 in the record and UTF-8 in the document; a lone surrogate
// (a broken file name, say) becomes U+FFFD rather than a broken document.
// Empty texts the run could not learn (no capsule named, no board model, no
// ME versions read) are null, and so is a time that was never taken.
#pragma once

#include <string>

#include "update/RunRecord.h"

namespace update {

// Raised whenever a field is removed or changes its meaning or type; a field
// added within a version keeps it.
inline constexpr int RunResultSchemaVersion = 1;

// Writes Record as one JSON document (UTF-8, no BOM) to Path, replacing it: written to a
// temporary file beside it (the name and a random GUID, made new) and moved into place, so
// a reader never sees half a document. Path is an AdminOnlyTarget: its folder must be one
// only SYSTEM, Administrators and TrustedInstaller may write (made so when missing), and a
// link or a file with a second name at Path is refused, not replaced. False when it cannot
// be written or is refused, with the reason in Refusal (never throws).
bool WriteRunResult(const std::wstring& Path, const RunRecord& Record, std::wstring& Refusal);
bool WriteRunResult(const std::wstring& Path, const RunRecord& Record);

// The same document as text (for tests and the log).
std::string RunResultJson(const RunRecord& Record);

}  // namespace update
