// A security descriptor made from its text form (SDDL), owned and freed
// with LocalFree: what a folder that only administrators may write is made
// with (the private capsule copy, the log folder).
#pragma once

#include <windows.h>
#include <sddl.h>

namespace platform {

class SecurityDescriptor {
public:
  // Get() is null when Sddl is not a valid descriptor.
  explicit SecurityDescriptor(const wchar_t* Sddl) {
    ConvertStringSecurityDescriptorToSecurityDescriptorW(Sddl, SDDL_REVISION_1, &FDescriptor, nullptr);
  }
  ~SecurityDescriptor() { LocalFree(FDescriptor); }
  SecurityDescriptor(const SecurityDescriptor&) = delete;
  SecurityDescriptor& operator=(const SecurityDescriptor&) = delete;
  PSECURITY_DESCRIPTOR Get() const { return FDescriptor; }

private:
  PSECURITY_DESCRIPTOR FDescriptor = nullptr;
};

}  // namespace platform
