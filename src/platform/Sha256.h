// SHA-256 through the system's cryptography (CNG, bcrypt.dll).
//
// bcrypt.dll is no known DLL, so the elevated tool does not import it (the
// loader would look for it beside the program first): it is loaded once, by
// its full path in the system folder, and kept for the life of the process.
//
// Class index:
//   Sha256Digest   the 32 bytes of a digest
//   Sha256         an incremental hash: Add, then Finish once
//   Sha256Of       the digest of a block of memory
//   Sha256OfFile   the digest of a file's bytes, read from start to end
//   Sha256OfOpenFile  the same through a handle the caller holds
//   HexOf          a digest as 64 lower-case hex digits
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/Types.h"

namespace platform {

using Sha256Digest = std::array<std::uint8_t, 32>;

class Sha256 {
public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  // False once anything failed: the system has no SHA-256, or a call refused.
  bool Add(const void* Data, std::size_t Size);
  // The digest of everything added; nothing when any step failed. Ends the
  // hash: a later Add or Finish fails.
  std::optional<Sha256Digest> Finish();

private:
  void Close();

  void* FAlgorithm = nullptr;
  void* FHash = nullptr;
  std::vector<std::uint8_t> FHashObject;  // the hash's state, which Windows 7 wants from the caller
  bool FFailed = false;
};

std::optional<Sha256Digest> Sha256Of(const void* Data, std::size_t Size);

// Opens Path for reading while denying writers, and hashes it to its end.
// Nothing when it cannot be opened or read, or is no plain disk file.
std::optional<Sha256Digest> Sha256OfFile(const String& Path);

// Hashes an open file (read access) from its start to its end, whatever
// its file pointer was. Nothing when it cannot be read.
std::optional<Sha256Digest> Sha256OfOpenFile(HANDLE File);

String HexOf(const Sha256Digest& Digest);

}  // namespace platform
