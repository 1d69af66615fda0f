#include "platform/MachineKey.h"

#include <windows.h>

#include <ntsecapi.h>
#include <sddl.h>

#include "platform/win32/Handles.h"

namespace {

// Both the 32-bit and the 64-bit installer see the same key: a patch cut
// short by one is finished by whichever runs next.
constexpr REGSAM kView = KEY_WOW64_64KEY;
const wchar_t kKeyPath[] = L"SOFTWARE\\pelkorPatch";
const wchar_t kValueName[] = L"JournalKey";
constexpr DWORD kKeySize = 32;
// Administrators and the system alone, whatever the parent key lets others.
const wchar_t kOwnersOnly[] = L"O:BAD:P(A;CI;KA;;;SY)(A;CI;KA;;;BA)";

bool Query(HKEY key, std::string& out) {
  BYTE bytes[kKeySize];
  DWORD type = 0, size = sizeof bytes;
  if (RegQueryValueExW(key, kValueName, nullptr, &type, bytes, &size) != ERROR_SUCCESS || type != REG_BINARY ||
      size != kKeySize)
    return false;
  out.assign(reinterpret_cast<const char*>(bytes), size);
  return true;
}

ScopedRegKey OpenOrCreate() {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(kOwnersOnly, SDDL_REVISION_1, &descriptor, nullptr))
    return ScopedRegKey();
  const ScopedLocalMemory owned(descriptor);
  SECURITY_ATTRIBUTES security{sizeof security, descriptor, FALSE};
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kKeyPath, 0, nullptr, 0, KEY_QUERY_VALUE | KEY_SET_VALUE | kView, &security,
                      &key, nullptr) != ERROR_SUCCESS)
    return ScopedRegKey();
  return ScopedRegKey(key);
}

}  // namespace

bool ReadMachineKey(std::string& out) {
  const ScopedRegKey key = OpenOrCreate();
  if (!key) return false;
  if (Query(key.Get(), out)) return true;
  BYTE fresh[kKeySize];
  if (!RtlGenRandom(fresh, sizeof fresh)) return false;
  if (RegSetValueExW(key.Get(), kValueName, 0, REG_BINARY, fresh, sizeof fresh) != ERROR_SUCCESS ||
      RegFlushKey(key.Get()) != ERROR_SUCCESS)
    return false;
  // Read back: of two installers making it at once, the one stored wins.
  return Query(key.Get(), out);
}
