/*
 * Checks how TpkRegistry::ReadValueByPath turns a path string into a root, a key chain and a value
 * name, and how TRegistry keeps its open key, against a simulated registry. SetUp rebuilds the
 * registry before each test, with text values under two roots, values that are not text, a text
 * with an embedded NUL, a key name in a double-byte script and a key that refuses reads. Read
 * starts each output at kUnchanged, so that "not written" can be told apart from "written empty".
 * It also fails the test if a lookup leaves any key open.
 */
#include "support/Tpkregistry.h"

#include <gtest/gtest.h>

#include "platform/Exceptions.h"
#include "platform/Registry.h"
#include "platform/sim/SimRegistry.h"

namespace {

// Differs from every seeded value and from "", so an output still equal to it shows that the
// lookup never assigned it.
const char kUnchanged[] = "unchanged";
const std::string kKey = "Software\\Pelkor\\Folders";

class RegistryPath : public ::testing::Test {
protected:
  void SetUp() override {
    sim::ClearRegistry();
    sim::SetRegistryString(TRootKey::CurrentUser, kKey, "Programs", "C:\\Users\\me\\Programs");
    sim::SetRegistryString(TRootKey::LocalMachine, kKey, "Programs", "C:\\ProgramData\\Programs");
    sim::SetRegistryValue(TRootKey::CurrentUser, kKey, "Expand", sim::regExpandSz, "%USERPROFILE%\\Programs");
    // The length 12 keeps the NUL in the value: "before" (6) + NUL (1) + "after" (5). The Cut
    // lookup expects the read to stop at the NUL.
    sim::SetRegistryValue(TRootKey::CurrentUser, kKey, "Cut", sim::regSz, std::string("before\0after", 12));
    // The DWORD value and the multi-string value below are the two kinds that
    // ValueThatIsNotTextRaisesAndLeavesValueAlone expects to raise.
    sim::SetRegistryValue(TRootKey::CurrentUser, kKey, "Number", sim::regDword, std::string("\x01\0\0\0", 4));
    sim::SetRegistryValue(TRootKey::CurrentUser, kKey, "List", sim::regMultiSz, std::string("a\0b\0\0", 5));
    sim::SetRegistryString(TRootKey::CurrentUser, kKey, "With blanks", "blank");
    // 表 is 0x95 0x5C: its second byte must not cut the key name.
    sim::SetRegistryString(TRootKey::CurrentUser, "Software\\年表", "Name", "kanji key");
    // The key holds a value but is denied for reading, so the Lookups case for it must return
    // false rather than find "secret".
    sim::DenyRegistryRead(TRootKey::CurrentUser, "Software\\Locked");
    sim::SetRegistryString(TRootKey::CurrentUser, "Software\\Locked", "Name", "secret");
  }

  // Result and value of a lookup whose value started as kUnchanged.
  static std::pair<bool, std::string> Read(const std::string& path) {
    std::string value = kUnchanged;
    const bool ok = TpkRegistry().ReadValueByPath(path, value);
    // Checked on every path, including the failing and the throwing ones, so each lookup must
    // close whatever it opened.
    EXPECT_EQ(sim::OpenRegistryKeys(), 0) << "key left open by " << path;
    return {ok, value};
  }
};

TEST_F(RegistryPath, Lookups) {
  // Each case is a path, the return value expected and the output expected.
  const std::tuple<std::string, bool, std::string> cases[] = {
      {"HKEY_CURRENT_USER\\Software\\Pelkor\\Folders\\Programs", true, "C:\\Users\\me\\Programs"},
      {"hkey_current_user\\software\\pelkor\\folders\\programs", true, "C:\\Users\\me\\Programs"},
      {"hkey_local_machine\\Software\\Pelkor\\Folders\\Programs", true, "C:\\ProgramData\\Programs"},
      {"HKEY_CURRENT_USER\\Software\\Pelkor\\Folders\\Expand", true, "%USERPROFILE%\\Programs"},
      {"HKEY_CURRENT_USER\\Software\\Pelkor\\Folders\\Cut", true, "before"},
      {"HKEY_CURRENT_USER\\Software\\Pelkor\\Folders\\With blanks", true, "blank"},
      {"HKEY_CURRENT_USER\\Software\\年表\\Name", true, "kanji key"},
      // doubled, leading and trailing delimiters change nothing
      {"\\\\HKEY_CURRENT_USER\\\\Software\\Pelkor\\\\\\Folders\\Programs\\", true, "C:\\Users\\me\\Programs"},
      // a quoted run keeps its "\": the key chain is opened in one piece
      {"HKEY_CURRENT_USER\\\"Software\\Pelkor\"\\Folders\\Programs", true, "C:\\Users\\me\\Programs"},
      // the value does not exist, or no key is open: empty text
      {"HKEY_CURRENT_USER\\Software\\Pelkor\\Folders\\Missing", true, ""},
      {"HKEY_CURRENT_USER\\Programs", true, ""},
      // nothing to read: value untouched
      {"HKEY_CURRENT_USER", true, kUnchanged},
      {"", true, kUnchanged},
      {"\\\\\\", true, kUnchanged},
      // roots by full name only, compared whole
      {"HKCU\\Software\\Pelkor\\Folders\\Programs", false, kUnchanged},
      {"HKEY_PERFORMANCE_DATA\\Software\\Programs", false, kUnchanged},
      {" HKEY_CURRENT_USER\\Software\\Pelkor\\Folders\\Programs", false, kUnchanged},
      // missing or unreadable keys
      {"HKEY_CURRENT_USER\\Software\\Nobody\\Folders\\Programs", false, kUnchanged},
      {"HKEY_CURRENT_USER\\Software\\Pelkor\\Folders\\Programs\\Extra", false, kUnchanged},
      {"HKEY_CURRENT_USER\\Software\\Locked\\Name", false, kUnchanged},
  };
  for (const auto& [path, ok, value] : cases) {
    EXPECT_EQ(Read(path), std::make_pair(ok, value)) << path;
  }
}

TEST_F(RegistryPath, EveryRootOfTheTableIsReachable) {
  // The test covers all six roots, paired by full name with the simulator's enum.
  const std::pair<const char*, TRootKey> roots[] = {
      {"HKEY_CLASSES_ROOT", TRootKey::ClassesRoot},   {"HKEY_CURRENT_USER", TRootKey::CurrentUser},
      {"HKEY_LOCAL_MACHINE", TRootKey::LocalMachine}, {"HKEY_USERS", TRootKey::Users},
      {"HKEY_CURRENT_CONFIG", TRootKey::CurrentConfig}, {"HKEY_DYN_DATA", TRootKey::DynData},
  };
  sim::ClearRegistry();
  // Each root holds its own name, so a path that reached the wrong root would read back a
  // different name.
  for (const auto& [name, root] : roots) sim::SetRegistryString(root, "Probe", "Root", name);
  for (const auto& [name, root] : roots) {
    EXPECT_EQ(Read(std::string(name) + "\\Probe\\Root"), std::make_pair(true, std::string(name)));
  }
}

TEST_F(RegistryPath, NoPiecesOrUnknownRootLeaveTheRegistryAlone) {
  // Empty and delimiter-only paths have no pieces, and "HKCU" is an unknown root, so all four must
  // fail or stop before any key is opened.
  for (const char* path : {"", "\\", "HKEY_CURRENT_USER", "HKCU\\Software\\X"}) Read(path);
  EXPECT_EQ(sim::RegistryOpenAttempts(), 0);
}

TEST_F(RegistryPath, AMissingKeyEndsTheWalk) {
  Read("HKEY_CURRENT_USER\\Software\\Nobody\\Folders\\More\\Programs");
  // The walk opens Software, fails to open Nobody and makes no further attempt, which gives the
  // count of 2.
  EXPECT_EQ(sim::RegistryOpenAttempts(), 2);  // Software, Nobody; nothing after
}

TEST_F(RegistryPath, ValueThatIsNotTextRaisesAndLeavesValueAlone) {
  for (const char* name : {"Number", "List"}) {
    std::string value = kUnchanged;
    EXPECT_THROW(TpkRegistry().ReadValueByPath("HKEY_CURRENT_USER\\" + kKey + "\\" + name, value),
                 ERegistryException)
        << name;
    // The exception must come before the output is assigned.
    EXPECT_EQ(value, kUnchanged);
    EXPECT_EQ(sim::OpenRegistryKeys(), 0);
  }
}

TEST_F(RegistryPath, RegistryHoldsOneKeyAndKeepsItWhenAnOpenFails) {
  {
    TRegistry registry;
    EXPECT_EQ(registry.RootKey(), TRootKey::CurrentUser);
    // With no key open, the read gives empty text.
    EXPECT_EQ(registry.ReadString("Programs"), "");  // no key open
    ASSERT_TRUE(registry.OpenKeyReadOnly("Software"));
    // This open succeeds only relative to the key opened before it, and the count that follows
    // shows the earlier key was closed.
    ASSERT_TRUE(registry.OpenKeyReadOnly("Pelkor\\Folders"));
    EXPECT_EQ(sim::OpenRegistryKeys(), 1);
    // The failed open keeps the previous key, and the read on the next line still finds the value.
    EXPECT_FALSE(registry.OpenKeyReadOnly("Nothing"));
    EXPECT_EQ(registry.ReadString("Programs"), "C:\\Users\\me\\Programs");
    registry.SetRootKey(TRootKey::LocalMachine);
    // Changing the root closes the open key. The full kKey must then be opened from the new root.
    EXPECT_FALSE(registry.HasOpenKey());
    ASSERT_TRUE(registry.OpenKeyReadOnly(kKey));
    EXPECT_EQ(registry.ReadString("Programs"), "C:\\ProgramData\\Programs");
  }
  // Leaving the scope destroys the registry object, which must release its key.
  EXPECT_EQ(sim::OpenRegistryKeys(), 0);
}

}  // namespace
