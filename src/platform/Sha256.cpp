#include "platform/Sha256.h"

#include <windows.h>
#include <bcrypt.h>

#include "platform/Handles.h"
#include "platform/LibrarySearch.h"

namespace platform {

namespace {

// The calls of bcrypt.dll, looked up once; all null when it cannot be loaded.
struct Cng {
  decltype(&BCryptOpenAlgorithmProvider) OpenAlgorithmProvider = nullptr;
  decltype(&BCryptCloseAlgorithmProvider) CloseAlgorithmProvider = nullptr;
  decltype(&BCryptGetProperty) GetProperty = nullptr;
  decltype(&BCryptCreateHash) CreateHash = nullptr;
  decltype(&BCryptHashData) HashData = nullptr;
  decltype(&BCryptFinishHash) FinishHash = nullptr;
  decltype(&BCryptDestroyHash) DestroyHash = nullptr;

  bool Complete() const {
    return OpenAlgorithmProvider && CloseAlgorithmProvider && GetProperty && CreateHash && HashData &&
           FinishHash && DestroyHash;
  }
};

template <class Fn>
void LookUp(HMODULE Module, const char* Name, Fn& Slot) {
  Slot = reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(Module, Name)));
}

Cng LoadCng() {
  Cng cng;
  wchar_t system[MAX_PATH];
  const UINT length = GetSystemDirectoryW(system, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) {
    return cng;
  }
  // Never freed: the digests of a run are taken at several points of it.
  HMODULE module = LoadLibraryFromPath(String(system, length) + L"\\bcrypt.dll");
  if (module == nullptr) {
    return cng;
  }
  LookUp(module, "BCryptOpenAlgorithmProvider", cng.OpenAlgorithmProvider);
  LookUp(module, "BCryptCloseAlgorithmProvider", cng.CloseAlgorithmProvider);
  LookUp(module, "BCryptGetProperty", cng.GetProperty);
  LookUp(module, "BCryptCreateHash", cng.CreateHash);
  LookUp(module, "BCryptHashData", cng.HashData);
  LookUp(module, "BCryptFinishHash", cng.FinishHash);
  LookUp(module, "BCryptDestroyHash", cng.DestroyHash);
  return cng;
}

const Cng& SystemCng() {
  static const Cng cng = LoadCng();
  return cng;
}

// BCryptHashData takes at most a ULONG at a time.
constexpr std::size_t LargestPiece = 1u << 30;
constexpr DWORD FileChunk = 1u << 20;

}  // namespace

Sha256::Sha256() {
  const Cng& cng = SystemCng();
  if (!cng.Complete()) {
    FFailed = true;
    return;
  }
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  if (!BCRYPT_SUCCESS(cng.OpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0))) {
    FFailed = true;
    return;
  }
  FAlgorithm = algorithm;
  // Windows 7 cannot keep the hash's state itself: the caller gives the memory.
  DWORD objectLength = 0;
  ULONG got = 0;
  if (!BCRYPT_SUCCESS(cng.GetProperty(algorithm, BCRYPT_OBJECT_LENGTH, reinterpret_cast<PUCHAR>(&objectLength),
                                      sizeof(objectLength), &got, 0)) ||
      got != sizeof(objectLength) || objectLength == 0) {
    FFailed = true;
    return;
  }
  FHashObject.resize(objectLength);
  BCRYPT_HASH_HANDLE hash = nullptr;
  if (!BCRYPT_SUCCESS(cng.CreateHash(algorithm, &hash, FHashObject.data(), objectLength, nullptr, 0, 0))) {
    FFailed = true;
    return;
  }
  FHash = hash;
}

Sha256::~Sha256() {
  Close();
}

void Sha256::Close() {
  const Cng& cng = SystemCng();
  if (FHash != nullptr) {
    cng.DestroyHash(FHash);
    FHash = nullptr;
  }
  if (FAlgorithm != nullptr) {
    cng.CloseAlgorithmProvider(FAlgorithm, 0);
    FAlgorithm = nullptr;
  }
}

bool Sha256::Add(const void* Data, std::size_t Size) {
  if (FFailed || FHash == nullptr) {
    FFailed = true;
    return false;
  }
  const std::uint8_t* bytes = static_cast<const std::uint8_t*>(Data);
  while (Size > 0) {
    const std::size_t piece = Size < LargestPiece ? Size : LargestPiece;
    // BCryptHashData does not write the input; its parameter is not const.
    if (!BCRYPT_SUCCESS(SystemCng().HashData(FHash, const_cast<PUCHAR>(bytes), static_cast<ULONG>(piece), 0))) {
      FFailed = true;
      return false;
    }
    bytes += piece;
    Size -= piece;
  }
  return true;
}

std::optional<Sha256Digest> Sha256::Finish() {
  if (FFailed || FHash == nullptr) {
    FFailed = true;
    return std::nullopt;
  }
  Sha256Digest digest;
  const bool finished =
      BCRYPT_SUCCESS(SystemCng().FinishHash(FHash, digest.data(), static_cast<ULONG>(digest.size()), 0));
  // A finished hash takes no more data.
  FFailed = true;
  Close();
  if (!finished) {
    return std::nullopt;
  }
  return digest;
}

std::optional<Sha256Digest> Sha256Of(const void* Data, std::size_t Size) {
  Sha256 hash;
  hash.Add(Data, Size);
  return hash.Finish();
}

std::optional<Sha256Digest> Sha256OfFile(const String& Path) {
  UniqueHandle file(CreateFileW(Path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!file || GetFileType(file.get()) != FILE_TYPE_DISK) {
    return std::nullopt;
  }
  return Sha256OfOpenFile(file.get());
}

std::optional<Sha256Digest> Sha256OfOpenFile(HANDLE File) {
  const LARGE_INTEGER start = {};
  if (!SetFilePointerEx(File, start, nullptr, FILE_BEGIN)) {
    return std::nullopt;
  }
  Sha256 hash;
  std::vector<std::uint8_t> chunk(FileChunk);
  for (;;) {
    DWORD read = 0;
    if (!ReadFile(File, chunk.data(), FileChunk, &read, nullptr)) {
      return std::nullopt;
    }
    if (read == 0) {
      return hash.Finish();
    }
    if (!hash.Add(chunk.data(), read)) {
      return std::nullopt;
    }
  }
}

String HexOf(const Sha256Digest& Digest) {
  static const wchar_t digits[] = L"0123456789abcdef";
  String text;
  text.reserve(Digest.size() * 2);
  for (const std::uint8_t byte : Digest) {
    text += digits[byte >> 4];
    text += digits[byte & 0x0F];
  }
  return text;
}

}  // namespace platform
