#include "Capsule.h"

#include "StandIn.h"

#include <array>
#include <cstring>

namespace sim {

namespace {

std::uint32_t ReadLe32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
         std::uint32_t(p[3]) << 24;
}

void PutLe(std::vector<std::uint8_t>& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

const std::array<std::uint32_t, 256>& CrcTable() {
  static const auto table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t n = 0; n < 256; ++n) {
      std::uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  return table;
}

}  // namespace

std::uint32_t Crc32(const std::uint8_t* data, std::size_t size) {
  const auto& table = CrcTable();
  std::uint32_t c = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < size; ++i) c = table[(c ^ data[i]) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

// The model ends up as a value in BIOSInfo.ini: a line break or a control
// character could forge another key there, and the reader trims blanks at
// either end, so neither is allowed.
bool IsValidModel(std::string_view model) {
  if (model.empty() || model.size() > kMaxModelLength) return false;
  for (char ch : model)
    if (ch < 0x20 || ch > 0x7E) return false;
  return model.front() != ' ' && model.back() != ' ';
}

std::vector<std::uint8_t> MakeCapsule(std::string_view model,
                                      const std::vector<std::uint8_t>& payload) {
  std::vector<std::uint8_t> out(std::begin(kCapsuleMagic), std::end(kCapsuleMagic));
  PutLe(out, static_cast<std::uint32_t>(model.size()), 2);
  PutLe(out, 0, 2);
  PutLe(out, static_cast<std::uint32_t>(payload.size()), 4);
  PutLe(out, Crc32(payload.data(), payload.size()), 4);
  out.insert(out.end(), model.begin(), model.end());
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

CapsuleCheck CheckCapsuleBytes(std::vector<std::uint8_t> file) {
  CapsuleCheck r;
  if (file.size() < kCapsuleHeaderSize ||
      std::memcmp(file.data(), kCapsuleMagic, sizeof kCapsuleMagic) != 0) {
    r.status = CapsuleNotACapsule;
    return r;
  }
  const std::uint8_t* h = file.data();
  std::size_t modelLength = std::size_t(h[8]) | std::size_t(h[9]) << 8;
  std::uint64_t payloadSize = ReadLe32(h + 12);
  std::uint32_t crc = ReadLe32(h + 16);
  r.status = CapsuleDamagedHeader;
  if (h[10] != 0 || h[11] != 0 || modelLength == 0 || modelLength > kMaxModelLength ||
      payloadSize == 0 || kCapsuleHeaderSize + modelLength + payloadSize != file.size())
    return r;
  std::string model(reinterpret_cast<const char*>(h) + kCapsuleHeaderSize, modelLength);
  if (!IsValidModel(model)) return r;
  r.model = std::move(model);
  const std::uint8_t* payload = h + kCapsuleHeaderSize + modelLength;
  if (Crc32(payload, static_cast<std::size_t>(payloadSize)) != crc) {
    r.status = CapsuleBadChecksum;
    return r;
  }
  r.status = CapsuleFit;
  file.erase(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(kCapsuleHeaderSize + modelLength));
  r.payload = std::move(file);
  return r;
}

CapsuleCheck CheckCapsule(const std::wstring& path) {
  std::vector<std::uint8_t> file;
  DWORD error = 0;
  if (path.empty()) return {};
  if (!ReadWholeFile(path, file, error, kMaxCapsuleFileSize)) {
    CapsuleCheck r;
    r.status = error == ERROR_FILE_TOO_LARGE ? CapsuleNotACapsule : CapsuleUnreadable;
    return r;
  }
  return CheckCapsuleBytes(std::move(file));
}

}  // namespace sim
