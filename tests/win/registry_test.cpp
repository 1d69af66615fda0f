// TpkRegistry and TRegistry against the real registry, on a key of the
// current user's that the test creates and removes.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "platform/Exceptions.h"
#include "platform/Registry.h"
#include "platform/win32/Handles.h"
#include "support/Tpkregistry.h"

namespace {

// Preloaded into every value a read is given, so a read that leaves its output untouched shows as
// this text rather than as an empty string.
const char kUnchanged[] = "unchanged";

class RealRegistry : public ::testing::Test {
protected:
  void SetUp() override {
    // One key per process, so runs side by side never share values.
    keyName = L"Software\\pelkorPatch tests\\" + std::to_wstring(GetCurrentProcessId());
    // The same key spelled for ReadValueByPath; its first 17 characters are "HKEY_CURRENT_USER",
    // which the cases below cut off with substr(17), and substr(18) cuts the following backslash
    // too.
    path = "HKEY_CURRENT_USER\\Software\\pelkorPatch tests\\" + std::to_string(GetCurrentProcessId());
    HKEY created = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, keyName.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &created,
                              nullptr),
              ERROR_SUCCESS);
    key.Reset(created);
    // The count 21 takes in the text's terminating NUL, as 19 and 13 do below; "abc", the Japanese
    // path and the Hangul path are stored with no NUL at all.
    SetText(L"Programs", REG_SZ, std::wstring(L"C:\\Users\\me\\Programs", 21));
    SetText(L"Expand", REG_EXPAND_SZ, std::wstring(L"%USERPROFILE%\\Menu", 19));
    SetText(L"Cut", REG_SZ, std::wstring(L"before\0after", 13));
    SetText(L"Unterminated", REG_SZ, std::wstring(L"abc", 3));
    SetText(L"Empty", REG_SZ, std::wstring());
    SetText(L"\u5e74\u8868", REG_SZ, std::wstring(L"C:\\\u30b2\u30fc\u30e0\\\u5e74\u8868", 9));  // 年表 = C:\ゲーム\年表
    SetText(L"Hangul", REG_SZ, std::wstring(L"C:\\\uac00", 4));                             // not in code page 932
    const DWORD number = 1;
    // A number and a list, neither of them text, for the test that expects a read of them to
    // raise.
    RegSetValueExW(key.Get(), L"Number", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), sizeof number);
    // 10 bytes are five wide characters: a, NUL, b, NUL and the literal's own NUL, ending the list
    // with two NULs.
    RegSetValueExW(key.Get(), L"List", 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(L"a\0b\0"), 10);
    HKEY inner = nullptr;
    // A key named as a value is, so a path through it must be split at the key's backslashes only.
    ASSERT_EQ(RegCreateKeyExW(key.Get(), L"\u5e74\u8868\\Inner", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &inner,
                              nullptr),
              ERROR_SUCCESS);
    const ScopedRegKey sub(inner);
    // 12 bytes: "inner" and its NUL in wide characters.
    RegSetValueExW(sub.Get(), L"Name", 0, REG_SZ, reinterpret_cast<const BYTE*>(L"inner"), 12);
  }

  void TearDown() override {
    // The handle is closed before the tree it points into is deleted.
    key.Reset();
    RegDeleteTreeW(HKEY_CURRENT_USER, keyName.c_str());
    RegDeleteKeyW(HKEY_CURRENT_USER, L"Software\\pelkorPatch tests");  // only when no other run left one
  }

  // data without its NUL: the stored size says where the text ends.
  void SetText(const wchar_t* name, DWORD type, const std::wstring& data) {
    // The registry takes a size in bytes, so the character count is doubled for wchar_t.
    RegSetValueExW(key.Get(), name, 0, type, reinterpret_cast<const BYTE*>(data.data()),
                   static_cast<DWORD>(data.size() * sizeof(wchar_t)));
  }

  static std::pair<bool, std::string> Read(const std::string& fullPath) {
    std::string value = kUnchanged;
    // A fresh reader for every path, so no state carries from one case to the next.
    const bool ok = TpkRegistry().ReadValueByPath(fullPath, value);
    return {ok, value};
  }

  std::wstring keyName;
  std::string path;
  ScopedRegKey key;
};

TEST_F(RealRegistry, ReadsValuesByPath) {
  // Each case is a path, whether the read reports success, and the text expected; a missing value
  // reads as success with "", while a missing key or the HKCU short name fails and leaves the text
  // as it was.
  const std::tuple<std::string, bool, std::string> cases[] = {
      {path + "\\Programs", true, "C:\\Users\\me\\Programs"},
      {"hkey_current_user" + path.substr(17) + "\\Programs", true, "C:\\Users\\me\\Programs"},
      {"\\" + path + "\\\\Programs\\", true, "C:\\Users\\me\\Programs"},
      {path + "\\Expand", true, "%USERPROFILE%\\Menu"},
      {path + "\\Cut", true, "before"},
      {path + "\\Unterminated", true, "abc"},
      {path + "\\Empty", true, ""},
      {path + "\\Missing", true, ""},
      {path + "\\年表", true, "C:\\ゲーム\\年表"},
      {path + "\\年表\\Inner\\Name", true, "inner"},  // 表 ends in 0x5C and stays in its key name
      {path + "\\Hangul", true, ""},                  // a text 932 cannot express reads as missing
      {"HKEY_CURRENT_USER", true, kUnchanged},
      {"HKCU" + path.substr(17) + "\\Programs", false, kUnchanged},
      {path + "\\Nothing\\Programs", false, kUnchanged},
  };
  for (const auto& [fullPath, ok, value] : cases) {
    EXPECT_EQ(Read(fullPath), std::make_pair(ok, value)) << fullPath;
  }
}

TEST_F(RealRegistry, ValuesThatAreNotTextRaise) {
  for (const char* name : {"\\Number", "\\List"}) {
    std::string value = kUnchanged;
    // The raise comes before anything is written, so the value keeps its preloaded text.
    EXPECT_THROW(TpkRegistry().ReadValueByPath(path + name, value), ERegistryException) << name;
    EXPECT_EQ(value, kUnchanged);
  }
}

TEST_F(RealRegistry, RootsOtherThanTheUsersAreReached) {
  // Predefined handles are sign-extended on 64-bit Windows; a wrong root
  // handle fails the first open.
  const auto [ok, version] = Read("HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows NT\\CurrentVersion\\CurrentVersion");
  EXPECT_TRUE(ok);
  // Any text here shows the machine's root was opened.
  EXPECT_FALSE(version.empty());
  EXPECT_EQ(Read("HKEY_CLASSES_ROOT\\CLSID\\Missing"), std::make_pair(true, std::string()));  // CLSID opened
}

TEST_F(RealRegistry, TheProgramsFallbackValuesOfTheUser) {
  const std::string explorer = "HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\";
  const auto [userOk, user] = Read(explorer + "User Shell Folders\\Programs");
  EXPECT_TRUE(userOk);
  EXPECT_EQ(user.rfind("%USERPROFILE%\\", 0), 0u) << user << ": read unexpanded";
}

TEST_F(RealRegistry, OneKeyOpenAtATimeAndAFailedOpenKeepsIt) {
  TRegistry registry;
  // Opened without its root name.
  ASSERT_TRUE(registry.OpenKeyReadOnly(path.substr(18)));
  // This open fails, and the key opened before stays open, as the next read shows.
  EXPECT_FALSE(registry.OpenKeyReadOnly("Nothing"));
  EXPECT_EQ(registry.ReadString("Programs"), "C:\\Users\\me\\Programs");
  // This open is relative to the key already open, not to the root.
  ASSERT_TRUE(registry.OpenKeyReadOnly("年表"));
  EXPECT_EQ(registry.ReadString("Programs"), "");  // now below, in the sub-key
  ASSERT_TRUE(registry.OpenKeyReadOnly("Inner"));
  EXPECT_EQ(registry.ReadString("Name"), "inner");
}

}  // namespace
