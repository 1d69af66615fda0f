/*
 * Checks and normalises the relative file names a package carries, reading them as code page 932
 * so that the second byte of a double-byte character is never taken for a separator or a forbidden
 * character. EntryComponents does the splitting that CheckEntryName, EntryKey and EntryFolder all
 * rely on, so any change to how it treats a byte changes what all of them see. CheckEntryName
 * tests the whole entry first, then each part in order, and returns the first fault it finds. The
 * own-name test runs only after every part has passed.
 */
#include "package/EntryName.h"

#include <cstring>

#include "platform/SysUtils.h"

namespace package {
namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

std::string UpperAscii(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    out += static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    // The byte after a lead byte is copied unchanged, so a trail byte that falls in a to z is
    // never upper-cased; a lead byte at the very end is copied alone.
    if (IsLeadByte932(c) && i + 1 < s.size()) out += s[++i];
  }
  return out;
}

// DOS devices answer to their name in every folder, with any extension and
// with blanks before the extension.
bool IsReservedDeviceName(const std::string& component) {
  // Only the text before the first dot counts, so "nul.txt" gives "NUL", and "com1 .log" gives
  // "COM1" once the blanks are dropped.
  std::string stem = UpperAscii(component.substr(0, component.find('.')));
  while (!stem.empty() && stem.back() == ' ') stem.pop_back();
  static const char* const kDevices[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
  for (const char* d : kDevices)
    if (stem == d) return true;
  // Only COM1 to COM9 and LPT1 to LPT9 match; "COM0" and "COM10" pass.
  return stem.size() == 4 && (stem.compare(0, 3, "COM") == 0 || stem.compare(0, 3, "LPT") == 0) && stem[3] >= '1' &&
         stem[3] <= '9';
}


// A forbidden single-byte character, skipping the second bytes of double-byte
// characters (which may well be "|" or "\").
EntryCheck CheckCharacters(const std::string& component) {
  for (size_t i = 0; i < component.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(component[i]);
    if (IsLeadByte932(c)) {
      ++i;
      continue;
    }
    if (c < 0x20) return {EntryFault::ControlCharacter, component, static_cast<char>(c)};
    if (std::strchr("<>:\"|?*", c)) return {EntryFault::ForbiddenCharacter, component, static_cast<char>(c)};
  }
  return {};
}

EntryCheck CheckComponent(const std::string& component) {
  if (component.empty()) return {EntryFault::EmptyComponent, component, 0};
  if (component == "..") return {EntryFault::Parent, component, 0};
  if (component == ".") return {EntryFault::Current, component, 0};
  const EntryCheck characters = CheckCharacters(component);
  if (characters.fault != EntryFault::None) return characters;
  // This runs after the character check, so "a?." reports the "?", not the trailing dot.
  if (component.back() == '.') return {EntryFault::TrailingDot, component, 0};
  if (component.back() == ' ') return {EntryFault::TrailingSpace, component, 0};
  if (IsReservedDeviceName(component)) return {EntryFault::DeviceName, component, 0};
  return {};
}

}  // namespace

std::vector<std::string> EntryComponents(const std::string& entry) {
  // This starts with one empty part, so a separator at the end always leaves an empty last part:
  // "a\" gives "a" and "".
  std::vector<std::string> parts(1);
  for (size_t i = 0; i < entry.size(); ++i) {
    const char c = entry[i];
    if (IsSeparator(c)) {
      parts.push_back(std::string());
      continue;
    }
    parts.back() += c;
    if (IsLeadByte932(static_cast<unsigned char>(c)) && i + 1 < entry.size()) parts.back() += entry[++i];
  }
  return parts;
}

EntryCheck CheckEntryName(const std::string& entry) {
  // An empty entry is accepted here, with no fault.
  if (entry.empty()) return {};
  if (entry.size() >= 2 && IsAsciiLetter(entry[0]) && entry[1] == ':') return {EntryFault::NamesDrive, entry, 0};
  if (IsSeparator(entry[0])) return {EntryFault::Absolute, entry, 0};
  if (ByteType(entry, entry.size()) == mbLeadByte) return {EntryFault::SplitCharacter, entry, 0};
  const std::vector<std::string> parts = EntryComponents(entry);
  if (parts.back().empty()) return {EntryFault::NamesFolder, entry, 0};
  for (const std::string& part : parts) {
    const EntryCheck check = CheckComponent(part);
    if (check.fault != EntryFault::None) return check;
  }
  // A folder so named could be taken for one the installer made for its files.
  for (const std::string& part : parts)
    if (IsOwnName(part)) return {EntryFault::OwnName, part, 0};
  return {};
}

std::string EntryKey(const std::string& entry) {
  std::string key;
  for (const std::string& part : EntryComponents(entry)) {
    // Both separators come out as one backslash, so "a/b" and "A\B" give the same key "A\B".
    if (!key.empty()) key += '\\';
    key += UpperAscii(part);
  }
  return key;
}

std::string EntryFolder(const std::string& entry) {
  std::vector<std::string> parts = EntryComponents(entry);
  // The last part, the file name, is dropped: "a\b\c.txt" gives "a\b\", and "x" gives "".
  parts.pop_back();
  std::string folder;
  for (const std::string& part : parts) folder += part + '\\';
  return folder;
}

bool IsOwnName(const std::string& component) {
  const std::string prefix = UpperAscii(kOwnNamePrefix);
  // A part shorter than the prefix never matches, while "~PELKOR" itself and any name that starts
  // with it do.
  return UpperAscii(component).compare(0, prefix.size(), prefix) == 0;
}

}  // namespace package
