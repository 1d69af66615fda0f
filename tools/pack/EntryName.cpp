/*
 * Checks "%OutFiles" entry names, given in code page 932, and splits them into folder and file
 * components. UnsafeEntryReason first rejects whole-entry faults: a drive, a leading separator, a
 * half double-byte character at the end, and a trailing separator. It then asks ComponentReason
 * about each piece that EntryComponents yields. EntryKey rebuilds the entry from the same pieces,
 * with "\" between them and ASCII letters in upper case, so two spellings of one file get one key.
 * Every scan takes a lead byte together with the byte after it, so a trail byte is never read as a
 * separator or a forbidden character.
 */
#include "tools/pack/EntryName.h"

#include <cstring>

#include "platform/SysUtils.h"

namespace pack {
namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// DOS devices answer to their name in every folder, with any extension and
// with blanks before the extension.
bool IsReservedDeviceName(const std::string& component) {
  // Only the part before the first dot counts, with trailing blanks removed: "con.txt" and "Con
  // .log" both reduce to "CON".
  std::string stem = component.substr(0, component.find('.'));
  while (!stem.empty() && stem.back() == ' ') stem.pop_back();
  for (char& c : stem)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  static const char* const kDevices[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
  for (const char* d : kDevices)
    if (stem == d) return true;
  // The numbered devices are COM1 to COM9 and LPT1 to LPT9; "COM0", "COM10" and "LPT" alone pass.
  return stem.size() == 4 && (stem.compare(0, 3, "COM") == 0 || stem.compare(0, 3, "LPT") == 0) && stem[3] >= '1' &&
         stem[3] <= '9';
}

// A forbidden single-byte character, skipping the second bytes of double-byte
// characters (which may well be "|" or "\").
std::string ForbiddenCharacter(const std::string& component) {
  for (size_t i = 0; i < component.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(component[i]);
    if (IsLeadByte932(c)) {
      // Skips the trail byte, so a double-byte character whose second byte equals '|' is not
      // reported.
      ++i;
      continue;
    }
    if (c < 0x20) return "a control character";
    if (std::strchr("<>:\"|?*", c)) return std::string("'") + static_cast<char>(c) + "'";
  }
  return std::string();
}

std::string ComponentReason(const std::string& component) {
  // An empty component comes from "a\\\\b", or from a leading or trailing separator that the
  // earlier whole-entry checks did not already catch.
  if (component.empty()) return "an empty folder name (two separators in a row)";
  if (component == "..") return "'..', which leaves the target folder";
  if (component == ".") return "'.' as a folder name";
  const std::string forbidden = ForbiddenCharacter(component);
  if (!forbidden.empty()) return forbidden + ", which Windows does not allow in file names";
  // Runs after the character check, so a name such as "a?." reports the '?' first.
  if (component.back() == '.' || component.back() == ' ')
    return "'" + component + "', which ends with a " + (component.back() == '.' ? "dot" : "space") +
           " that Windows drops";
  if (IsReservedDeviceName(component)) return "'" + component + "', a reserved device name";
  return std::string();
}

}  // namespace

std::vector<std::string> EntryComponents(const std::string& entry) {
  // Starts with one empty part, so an entry with no separator gives one component, and each
  // separator opens a new part: "a\\b\\" gives "a", "b" and "".
  std::vector<std::string> parts(1);
  for (size_t i = 0; i < entry.size(); ++i) {
    const char c = entry[i];
    if (IsSeparator(c)) {
      parts.emplace_back();
      continue;
    }
    parts.back() += c;
    // A lead byte at the very end stays alone in its part; UnsafeEntryReason refuses that case
    // before it splits the entry.
    if (IsLeadByte932(static_cast<unsigned char>(c)) && i + 1 < entry.size()) parts.back() += entry[++i];
  }
  return parts;
}

std::string UnsafeEntryReason(const std::string& entry) {
  // An empty entry gets no reason here.
  if (entry.empty()) return std::string();
  // Any ASCII letter followed by ':' counts as a drive, so "c:x" is refused as well as "C:\\x".
  if (entry.size() >= 2 && IsAsciiLetter(entry[0]) && entry[1] == ':')
    return "it names a drive; entries are relative to the target folder";
  if (IsSeparator(entry[0])) return "it is an absolute path; entries are relative to the target folder";
  if (ByteType(entry, entry.size()) == mbLeadByte) return "it ends in the middle of a double-byte character";
  const std::vector<std::string> parts = EntryComponents(entry);
  // The last part is empty exactly when the entry ends with "\" or "/".
  if (parts.back().empty()) return "it ends with a separator and so names a folder, not a file";
  for (const std::string& part : parts) {
    const std::string reason = ComponentReason(part);
    // Only the first faulty component is reported.
    if (!reason.empty()) return "it contains " + reason;
  }
  return std::string();
}

std::string EntryKey(const std::string& entry) {
  std::string key;
  for (const std::string& part : EntryComponents(entry)) {
    // The parts are joined by "\" whichever separator the entry used, so "dir/a.txt" and
    // "DIR\\A.TXT" give the same key, "DIR\\A.TXT".
    if (!key.empty()) key += '\\';
    for (size_t i = 0; i < part.size(); ++i) {
      const unsigned char c = static_cast<unsigned char>(part[i]);
      key += static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
      // A trail byte is copied unchanged even when it falls in 'a'..'z', because it belongs to a
      // double-byte character and is not a letter.
      if (IsLeadByte932(c) && i + 1 < part.size()) key += part[++i];
    }
  }
  return key;
}

}  // namespace pack
