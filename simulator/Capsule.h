// The simulated board's capsule format (README: "Capsule format").
//
//   offset  size  field
//   0       8     magic "SIMBCAP1"
//   8       2     model length in bytes, 1..255
//   10      2     reserved, 0
//   12      4     payload size in bytes, at least 1
//   16      4     CRC-32 of the payload (the zlib/PNG polynomial)
//   20      n     model: printable ASCII, no blank at either end
//   20+n    size  payload: what a flash writes into the ROM file
//
// Numbers are little-endian; the file ends right after the payload.
//
// Classes and helpers:
//   CheckStatus    the ROM tool's verdict on a file (its CheckStatus value)
//   CapsuleCheck   verdict plus the model and payload when they could be read
//   Crc32, IsValidModel, MakeCapsule, CheckCapsuleBytes, CheckCapsule
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

inline constexpr char kCapsuleMagic[8] = {'S', 'I', 'M', 'B', 'C', 'A', 'P', '1'};
inline constexpr std::size_t kCapsuleHeaderSize = 20;
inline constexpr std::size_t kMaxModelLength = 255;
// Larger files are not read at all: no board of ours has a bigger flash chip.
inline constexpr std::uint64_t kMaxCapsuleFileSize = 256ull << 20;

enum CheckStatus : int {
  CapsuleFit = 0,            // fit to flash
  CapsuleUnreadable = 1,     // missing, a folder, no access, or no file named
  CapsuleNotACapsule = 2,    // shorter than the header, wrong magic, or too large
  CapsuleDamagedHeader = 3,  // bad model field, or the sizes disagree (truncated, extra bytes)
  CapsuleBadChecksum = 4,    // payload does not match its checksum
};

struct CapsuleCheck {
  CheckStatus status = CapsuleUnreadable;
  std::string model;                  // set from CapsuleBadChecksum on
  std::vector<std::uint8_t> payload;  // set only when CapsuleFit
};

std::uint32_t Crc32(const std::uint8_t* data, std::size_t size);
bool IsValidModel(std::string_view model);

// A well-formed capsule; model must pass IsValidModel and payload be non-empty.
std::vector<std::uint8_t> MakeCapsule(std::string_view model,
                                      const std::vector<std::uint8_t>& payload);

CapsuleCheck CheckCapsuleBytes(std::vector<std::uint8_t> file);
CapsuleCheck CheckCapsule(const std::wstring& path);

}  // namespace sim
