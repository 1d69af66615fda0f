/*
 * Builds and reads the security descriptors of files and folders as byte vectors. OwnDescriptor
 * and OwnFolderDescriptor assemble a protected descriptor owned by the administrators, whose list
 * gives full access to the system and the administrators; the folder one adds the parent's
 * inheritable entries for files made inside it. ReadTraits captures a file's attributes, owner and
 * descriptor so they can be handed on. ReadGuard judges who may change a file from its owner, its
 * link count and the allow entries that carry rights to change it. KindOfAccount matches raw
 * identifier bytes against three fixed accounts.
 */
#include "platform/win32/Security.h"

#include <cstring>
#include <string>

#include "platform/win32/FileHandles.h"

namespace fileops {
namespace {

// The machine's own accounts, as the system spells them in a descriptor.
const BYTE kSystem[] = {1, 1, 0, 0, 0, 0, 0, 5, 18, 0, 0, 0};                                   // S-1-5-18
const BYTE kAdministrators[] = {1, 2, 0, 0, 0, 0, 0, 5, 32, 0, 0, 0, 0x20, 2, 0, 0};             // S-1-5-32-544
// S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464
const BYTE kTrustedInstaller[] = {1,    6,    0,    0,    0,    0,    0,    5,    0x50, 0,    0,
                                  0,    0xb5, 0x89, 0xfb, 0x38, 0x19, 0x84, 0xc2, 0xcb, 0x5c, 0x6c,
                                  0x23, 0x6d, 0x57, 0x00, 0x77, 0x6e, 0xc0, 0x02, 0x64, 0x87};

// The raw identifier as a string, the same form that AccountOf gives, so accounts compare with ==.
template <size_t N>
std::string Sid(const BYTE (&sid)[N]) {
  return std::string(reinterpret_cast<const char*>(sid), N);
}

// Empty for a null or invalid identifier; otherwise its bytes, GetLengthSid long.
std::string AccountOf(PSID sid) {
  if (!sid || !IsValidSid(sid)) return std::string();
  return std::string(static_cast<const char*>(sid), GetLengthSid(sid));
}

// Whatever lets an account change what a file or folder holds or who may.
constexpr ACCESS_MASK kChanges = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_WRITE_EA | FILE_DELETE_CHILD |
                                 FILE_WRITE_ATTRIBUTES | DELETE | WRITE_DAC | WRITE_OWNER | GENERIC_WRITE |
                                 GENERIC_ALL;

// The descriptor of a handle: owner and access list.
bool ReadDescriptor(HANDLE h, SECURITY_INFORMATION what, std::vector<BYTE>& out, DWORD& error) {
  // Starts at 256 bytes and grows to the size the system reports. It stops on any other error, or
  // when the reported size would not grow the buffer, so the loop cannot run forever.
  DWORD size = 256;
  for (;;) {
    out.resize(size);
    if (GetKernelObjectSecurity(h, what, out.data(), size, &size)) return true;
    error = GetLastError();
    if (error != ERROR_INSUFFICIENT_BUFFER || size <= out.size()) return false;
  }
}

// The errors with which a volume that keeps no rights answers a descriptor read; callers treat
// them as nothing to read, not as a failure.
bool KeepsNoRights(DWORD error) { return error == ERROR_NOT_SUPPORTED || error == ERROR_INVALID_FUNCTION; }

// Packs the absolute descriptor, whose parts point into local buffers, into one contiguous block
// that can be stored or passed to a create call. owner is a mutable copy because the setter takes
// a non-const identifier, and it must live until the packing. SE_DACL_PROTECTED keeps the parent's
// entries from flowing in. The first MakeSelfRelativeSD call only learns the size. An empty vector
// means failure.
std::vector<BYTE> SelfRelative(PACL rights) {
  SECURITY_DESCRIPTOR absolute;
  std::vector<BYTE> owner(kAdministrators, kAdministrators + sizeof kAdministrators);
  if (!InitializeSecurityDescriptor(&absolute, SECURITY_DESCRIPTOR_REVISION) ||
      !SetSecurityDescriptorOwner(&absolute, owner.data(), FALSE) ||
      !SetSecurityDescriptorDacl(&absolute, TRUE, rights, FALSE) ||
      !SetSecurityDescriptorControl(&absolute, SE_DACL_PROTECTED, SE_DACL_PROTECTED))
    return {};
  DWORD size = 0;
  MakeSelfRelativeSD(&absolute, nullptr, &size);
  std::vector<BYTE> out(size);
  if (!MakeSelfRelativeSD(&absolute, out.data(), &size)) return {};
  return out;
}

// The system and the administrators alone, and room for more entries.
std::vector<BYTE> OwnersOnlyList(DWORD extra) {
  // An allow entry is its header and mask with the identifier in place of SidStart, which is 8
  // bytes before the identifier. Thus size is 8 (ACL) + 16 + 12 + 16 = 52 plus extra.
  const DWORD entry = sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD);
  const DWORD size = sizeof(ACL) + 2 * entry + sizeof kSystem + sizeof kAdministrators + extra;
  // Rounded up to a multiple of four, as an access list's size must be: 53 becomes 56.
  std::vector<BYTE> acl((size + 3) & ~3u);
  auto* rights = reinterpret_cast<PACL>(acl.data());
  std::vector<BYTE> system(kSystem, kSystem + sizeof kSystem), admins(kAdministrators, kAdministrators + sizeof kAdministrators);
  if (!InitializeAcl(rights, static_cast<DWORD>(acl.size()), ACL_REVISION) ||
      !AddAccessAllowedAce(rights, ACL_REVISION, FILE_ALL_ACCESS, system.data()) ||
      !AddAccessAllowedAce(rights, ACL_REVISION, FILE_ALL_ACCESS, admins.data()))
    return {};
  return acl;
}

}  // namespace

// Empty when any step fails; CreateJournal then creates without a descriptor.
std::vector<BYTE> OwnDescriptor() {
  std::vector<BYTE> acl = OwnersOnlyList(0);
  return acl.empty() ? acl : SelfRelative(reinterpret_cast<PACL>(acl.data()));
}

// Room for the parent's whole list is passed as extra, which is enough for every entry copied.
// Only entries that reach files are copied, and each is rewritten to apply solely to files made
// directly in the new folder, never to the folder itself or deeper. MAXDWORD appends each one at
// the end.
std::vector<BYTE> OwnFolderDescriptor(HANDLE parent) {
  std::vector<BYTE> held;
  DWORD error = 0;
  if (!ReadDescriptor(parent, DACL_SECURITY_INFORMATION, held, error)) return {};
  BOOL present = FALSE, defaulted = FALSE;
  PACL parentRights = nullptr;
  if (!GetSecurityDescriptorDacl(held.data(), &present, &parentRights, &defaulted)) return {};
  // A list marked absent means there are no entries to copy.
  if (!present) parentRights = nullptr;
  std::vector<BYTE> acl = OwnersOnlyList(parentRights ? parentRights->AclSize : 0);
  if (acl.empty()) return {};
  auto* rights = reinterpret_cast<PACL>(acl.data());
  for (DWORD i = 0; parentRights && i < parentRights->AceCount; ++i) {
    void* ace = nullptr;
    if (!GetAce(parentRights, i, &ace)) continue;
    auto* header = static_cast<ACE_HEADER*>(ace);
    if (!(header->AceFlags & OBJECT_INHERIT_ACE)) continue;
    std::vector<BYTE> copy(static_cast<const BYTE*>(ace), static_cast<const BYTE*>(ace) + header->AceSize);
    reinterpret_cast<ACE_HEADER*>(copy.data())->AceFlags = OBJECT_INHERIT_ACE | INHERIT_ONLY_ACE | NO_PROPAGATE_INHERIT_ACE;
    AddAce(rights, ACL_REVISION, MAXDWORD, copy.data(), header->AceSize);
  }
  return SelfRelative(rights);
}

// Keeps only the hidden, system, archive and not-indexed attributes. rights holds the whole
// self-relative descriptor and owner its owner identifier. On any other failure the error is set
// as the last error and false is returned.
bool ReadTraits(HANDLE h, DWORD attributes, FileTraits& traits) {
  constexpr DWORD kKept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                          FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
  traits.attributes = attributes & kKept;
  traits.rights.clear();
  traits.owner.clear();
  std::vector<BYTE> bytes;
  DWORD error = 0;
  if (!ReadDescriptor(h, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, bytes, error)) {
    // A volume that keeps no access rights (FAT) has none to hand on.
    if (KeepsNoRights(error)) return true;
    return SetLastError(error), false;
  }
  PSID owner = nullptr;
  BOOL defaulted = FALSE;
  if (GetSecurityDescriptorOwner(bytes.data(), &owner, &defaulted)) traits.owner = AccountOf(owner);
  traits.rights.assign(reinterpret_cast<const char*>(bytes.data()), GetSecurityDescriptorLength(bytes.data()));
  return true;
}

// links is read before the descriptor, so it is set even when kept stays false on a volume without
// rights, a case that still answers success. Each allow entry whose mask holds any right in
// kChanges adds its account to writers, so an account can appear more than once.
DWORD ReadGuard(HANDLE h, Guard& out) {
  out = Guard();
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(h, &info)) return LastError();
  out.links = info.nNumberOfLinks;
  std::vector<BYTE> bytes;
  DWORD error = 0;
  if (!ReadDescriptor(h, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, bytes, error))
    return KeepsNoRights(error) ? ERROR_SUCCESS : error;
  out.kept = true;
  PSID owner = nullptr;
  BOOL present = FALSE, defaulted = FALSE;
  PACL rights = nullptr;
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  if (!GetSecurityDescriptorOwner(bytes.data(), &owner, &defaulted) ||
      !GetSecurityDescriptorDacl(bytes.data(), &present, &rights, &defaulted) ||
      !GetSecurityDescriptorControl(bytes.data(), &control, &revision))
    return LastError();
  out.owner = AccountOf(owner);
  out.isProtected = (control & SE_DACL_PROTECTED) != 0;
  if (!present || !rights) {
    out.writers.push_back(std::string());  // no list: anyone may do anything
    return ERROR_SUCCESS;
  }
  for (DWORD i = 0; i < rights->AceCount; ++i) {
    void* ace = nullptr;
    if (!GetAce(rights, i, &ace)) return LastError();
    const auto* header = static_cast<const ACE_HEADER*>(ace);
    if (header->AceFlags & INHERIT_ONLY_ACE) continue;  // for what is made in it, not for itself
    if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) {
      // Deny entries take nothing away from what is judged here; an allow
      // entry of another form is read as letting anyone in.
      if (header->AceType != ACCESS_DENIED_ACE_TYPE) out.writers.push_back(std::string());
      continue;
    }
    const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(ace);
    if (allowed->Mask & kChanges) out.writers.push_back(AccountOf(const_cast<DWORD*>(&allowed->SidStart)));
  }
  return ERROR_SUCCESS;
}

}  // namespace fileops

// Compares raw bytes exactly, so the account must come from AccountOf or Sid; an empty account is
// Other.
Account KindOfAccount(const std::string& account) {
  if (account == fileops::Sid(fileops::kSystem)) return Account::System;
  if (account == fileops::Sid(fileops::kAdministrators)) return Account::Administrators;
  if (account == fileops::Sid(fileops::kTrustedInstaller)) return Account::Installer;
  return Account::Other;
}
