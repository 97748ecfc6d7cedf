// mkcap: makes a capsule of the simulated board's own format, for the kit's
// samples and for tests. Not a stand-in: it never touches a kit's board.
//
//   mkcap --model MODEL (--payload FILE | --size BYTES [--seed N])
//         [--damage magic|checksum|truncate] OUTPUT
#include "Capsule.h"
#include "StandIn.h"

#include <cstdio>
#include <cwchar>

namespace {

const char* const kUsage =
    "usage: mkcap --model MODEL (--payload FILE | --size BYTES [--seed N])\n"
    "             [--damage magic|checksum|truncate] OUTPUT\n"
    "Makes a capsule of the board simulator's format (not a real firmware file).\n";

int Usage(const char* problem) {
  std::fprintf(stderr, "mkcap: %s\n%s", problem, kUsage);
  return 2;
}

bool ParseCount(const std::wstring& text, unsigned long long& value) {
  if (text.empty()) return false;
  wchar_t* end = nullptr;
  value = std::wcstoull(text.c_str(), &end, 10);
  return *end == L'\0' && text[0] != L'-';
}

// A reproducible filler, so two builds make byte-identical samples.
std::vector<std::uint8_t> Pattern(std::size_t size, std::uint32_t seed) {
  std::vector<std::uint8_t> out(size);
  std::uint32_t x = seed ? seed : 0x9E3779B9u;
  for (auto& b : out) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    b = static_cast<std::uint8_t>(x >> 24);
  }
  return out;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  std::wstring model, payloadFile, damage, output;
  unsigned long long size = 0, seed = 1;
  bool haveSize = false;
  for (int i = 1; i < argc; ++i) {
    std::wstring a = argv[i];
    bool hasValue = i + 1 < argc;
    if (a == L"--model" && hasValue) model = argv[++i];
    else if (a == L"--payload" && hasValue) payloadFile = argv[++i];
    else if (a == L"--size" && hasValue) {
      if (!ParseCount(argv[++i], size) || size == 0 || size > (200ull << 20))
        return Usage("--size wants 1 to 209715200 bytes");
      haveSize = true;
    } else if (a == L"--seed" && hasValue) {
      if (!ParseCount(argv[++i], seed)) return Usage("--seed wants a number");
    } else if (a == L"--damage" && hasValue) damage = argv[++i];
    else if (!a.empty() && a[0] != L'-' && output.empty()) output = a;
    else return Usage("unexpected argument");
  }
  std::string model8 = sim::ToUtf8(model);
  if (!sim::IsValidModel(model8))
    return Usage("--model wants 1 to 255 printable ASCII characters, no blank at either end");
  if (output.empty() || haveSize == !payloadFile.empty())
    return Usage("give OUTPUT and exactly one of --payload and --size");
  if (!damage.empty() && damage != L"magic" && damage != L"checksum" && damage != L"truncate")
    return Usage("--damage is magic, checksum or truncate");

  std::vector<std::uint8_t> payload;
  if (haveSize) {
    payload = Pattern(static_cast<std::size_t>(size), static_cast<std::uint32_t>(seed));
  } else {
    DWORD error = 0;
    if (!sim::ReadWholeFile(payloadFile, payload, error, 200ull << 20) || payload.empty()) {
      std::fprintf(stderr, "mkcap: cannot read a payload from %s\n", sim::ToUtf8(payloadFile).c_str());
      return 1;
    }
  }

  std::vector<std::uint8_t> capsule = sim::MakeCapsule(model8, payload);
  std::size_t payloadAt = sim::kCapsuleHeaderSize + model8.size();
  if (damage == L"magic") {
    capsule[0] = 'X';
  } else if (damage == L"checksum") {
    capsule[payloadAt + payload.size() / 2] ^= 0x5A;  // one byte off, as a bad download would be
  } else if (damage == L"truncate") {
    capsule.resize(capsule.size() - (payload.size() + 1) / 2);
  }
  if (!sim::WriteFileAtomically(output, capsule.data(), capsule.size())) {
    std::fprintf(stderr, "mkcap: cannot write %s\n", sim::ToUtf8(output).c_str());
    return 1;
  }
  return 0;
}
