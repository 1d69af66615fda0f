/*
 * Turns the fault CheckEntryName finds in an entry name into a sentence for messages. Faults of
 * the whole entry are worded directly, and faults of one component are worded through
 * ComponentReason.
 */
#include "tools/pack/package/EntryName.h"

namespace pack {
namespace {

using package::EntryFault;

std::string Quote(const std::string& s) { return "'" + s + "'"; }

// Each phrase follows "it contains". For example, a TrailingDot fault on the component 'notes.'
// gives "it contains 'notes.', which ends with a dot that Windows drops".
std::string ComponentReason(const package::EntryCheck& c) {
  switch (c.fault) {
    case EntryFault::EmptyComponent: return "an empty folder name (two separators in a row)";
    case EntryFault::Parent: return "'..', which leaves the target folder";
    case EntryFault::Current: return "'.' as a folder name";
    case EntryFault::ControlCharacter: return "a control character, which Windows does not allow in file names";
    case EntryFault::ForbiddenCharacter:
      return Quote(std::string(1, c.character)) + ", which Windows does not allow in file names";
    case EntryFault::TrailingDot: return Quote(c.component) + ", which ends with a dot that Windows drops";
    case EntryFault::TrailingSpace: return Quote(c.component) + ", which ends with a space that Windows drops";
    case EntryFault::DeviceName: return Quote(c.component) + ", a reserved device name";
    default: return std::string();
  }
}

}  // namespace

std::string UnsafeEntryReason(const std::string& entry) {
  const package::EntryCheck c = package::CheckEntryName(entry);
  switch (c.fault) {
    // An empty string means the name is acceptable.
    case EntryFault::None: return std::string();
    case EntryFault::NamesDrive: return "it names a drive; entries are relative to the target folder";
    case EntryFault::Absolute: return "it is an absolute path; entries are relative to the target folder";
    case EntryFault::SplitCharacter: return "it ends in the middle of a double-byte character";
    case EntryFault::NamesFolder: return "it ends with a separator and so names a folder, not a file";
    case EntryFault::OwnName:
      // kOwnNamePrefix is spliced in so the message shows the exact reserved start.
      return "'" + c.component + "' starts with '" + package::kOwnNamePrefix +
             "', which the installer keeps for its own files and folders";
    // The remaining faults are worded as what the entry contains.
    default: return "it contains " + ComponentReason(c);
  }
}

}  // namespace pack
