// Real .lnk files, written by the shell's own link object, read back through
// TpkFile; and the lookup under the real Programs folders.
#include <windows.h>

#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <gtest/gtest.h>

#include <string>

#include "locator/Tpkfile.h"
#include "platform/Shell.h"
#include "platform/win32/ComPtr.h"
#include "platform/win32/Handles.h"
#include "platform/win32/WideText932.h"

namespace {

const std::string kUnchanged = "unchanged";

std::string Narrow(const std::wstring& wide) {
  std::string out;
  EXPECT_TRUE(Narrow932(wide.c_str(), wide.size(), out));
  return out;
}

void CreateEmptyFile(const std::wstring& path, const char* bytes = "") {
  const ScopedFileHandle h(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
  ASSERT_TRUE(h) << Narrow(path);
  DWORD written = 0;
  WriteFile(h.Get(), bytes, static_cast<DWORD>(strlen(bytes)), &written, nullptr);
}

// Writes a shortcut with the shell's link object: to a path, or, with an
// empty target, to "My Computer", which has no file-system path.
void WriteShortcut(const std::wstring& link, const std::wstring& target) {
  TComScope com;
  ComPtr<IShellLinkW> shellLink;
  ASSERT_EQ(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                             shellLink.ReceiveVoid()),
            S_OK);
  if (target.empty()) {
    LPITEMIDLIST items = nullptr;
    ASSERT_EQ(SHGetSpecialFolderLocation(nullptr, CSIDL_DRIVES, &items), S_OK);
    const ScopedItemIdList owned(items);
    shellLink->SetIDList(items);
  } else {
    ASSERT_EQ(shellLink->SetPath(target.c_str()), S_OK);
  }
  ComPtr<IPersistFile> file;
  ASSERT_EQ(shellLink->QueryInterface(IID_IPersistFile, file.ReceiveVoid()), S_OK);
  ASSERT_EQ(file->Save(link.c_str(), TRUE), S_OK) << Narrow(link);
}

// Wine's link object keeps a target only as far as the process's ANSI code
// page can write it: under any other than 932 a Japanese target comes back
// as "?" before our conversion ever sees it. Windows keeps it whole.
bool JapaneseTargetsSurvive() {
  const bool wine = GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
  return !wine || GetACP() == 932;
}

// A folder tree of the test's own, removed with everything in it.
class TempTree {
public:
  explicit TempTree(const std::wstring& root) : FRoot(root) { CreateDirectoryW(root.c_str(), nullptr); }
  ~TempTree() {
    std::wstring from = FRoot + L'\0';  // the list ends in two NULs
    SHFILEOPSTRUCTW op = {};
    op.wFunc = FO_DELETE;
    op.pFrom = from.c_str();
    op.fFlags = FOF_NO_UI;
    SHFileOperationW(&op);
  }
  TempTree(const TempTree&) = delete;
  TempTree& operator=(const TempTree&) = delete;
  const std::wstring& Root() const { return FRoot; }
  std::wstring Folder(const std::wstring& name) const {
    const std::wstring path = FRoot + L"\\" + name;
    CreateDirectoryW(path.c_str(), nullptr);
    return path;
  }

private:
  std::wstring FRoot;
};

std::wstring TempRoot(const wchar_t* name) {
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  return std::wstring(temp) + name + std::to_wstring(GetCurrentProcessId());
}

class RealShortcut : public ::testing::Test {
protected:
  RealShortcut() : tree(TempRoot(L"pelkor-links-")) {}

  std::pair<bool, std::string> Resolve(const std::wstring& link) {
    std::string target = kUnchanged;
    const bool ok = TpkFile().ResolveShortcut(Narrow(link), target);
    return {ok, target};
  }

  TempTree tree;
};

TEST_F(RealShortcut, ReadsTheTargetOfAShortcutToAProgram) {
  if (!JapaneseTargetsSurvive()) GTEST_SKIP() << "Wine under code page " << GetACP() << " loses Japanese targets";
  const std::wstring program = tree.Folder(L"ゲーム") + L"\\年表.exe";
  CreateEmptyFile(program, "MZ");
  const std::wstring link = tree.Folder(L"サンプル") + L"\\サンプル製品.lnk";
  WriteShortcut(link, program);
  EXPECT_EQ(Resolve(link), std::make_pair(true, Narrow(program)));
  // A second call initialises COM again by itself.
  EXPECT_EQ(Resolve(link), std::make_pair(true, Narrow(program)));
}

TEST_F(RealShortcut, AVanishedTargetIsStillReported) {
  const std::wstring program = tree.Root() + L"\\gone.exe";
  CreateEmptyFile(program, "MZ");
  const std::wstring link = tree.Root() + L"\\gone.lnk";
  WriteShortcut(link, program);
  DeleteFileW(program.c_str());
  EXPECT_EQ(Resolve(link), std::make_pair(true, Narrow(program)));
}

TEST_F(RealShortcut, AShortcutWithoutAFileSystemTargetReportsAnEmptyTarget) {
  const std::wstring link = tree.Root() + L"\\computer.lnk";
  WriteShortcut(link, L"");
  EXPECT_EQ(Resolve(link), std::make_pair(true, std::string()));
}

TEST_F(RealShortcut, WhatIsNotAShortcutIsNotLoaded) {
  CreateEmptyFile(tree.Root() + L"\\text.lnk", "this is text, not a shortcut\r\n");
  tree.Folder(L"folder.lnk");
  for (const wchar_t* name : {L"\\text.lnk", L"\\folder.lnk", L"\\missing.lnk"}) {
    EXPECT_EQ(Resolve(tree.Root() + name), std::make_pair(false, kUnchanged)) << Narrow(name);
  }
}

// The lookup under the real Programs folders of this prefix, with a link
// path of two levels that no other test or program uses.
class RealProgramsFolders : public ::testing::Test {
protected:
  static std::wstring Programs(int csidl) {
    wchar_t path[MAX_PATH];
    EXPECT_EQ(SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path), S_OK);
    return path;
  }

  RealProgramsFolders()
      : name(L"pelkor テスト " + std::to_wstring(GetCurrentProcessId())),
        user(Programs(CSIDL_PROGRAMS) + L"\\" + name),
        common(Programs(CSIDL_COMMON_PROGRAMS) + L"\\" + name),
        linkPath(Narrow(name) + "\\サンプル製品.lnk") {}

  static std::pair<bool, std::string> Find(const std::string& link) {
    std::string shortcut = kUnchanged;
    const bool found = TpkFile().FindProgramsShortcut(link, shortcut);
    return {found, shortcut};
  }

  const std::wstring name;
  TempTree user;
  TempTree common;
  const std::string linkPath;
};

TEST_F(RealProgramsFolders, UserFolderFirstThenCommonFolder) {
  const TempTree programs(TempRoot(L"pelkor-product-"));
  const std::wstring program = programs.Root() + L"\\product.exe";
  CreateEmptyFile(program, "MZ");
  EXPECT_EQ(Find(linkPath), std::make_pair(false, kUnchanged));

  WriteShortcut(common.Root() + L"\\サンプル製品.lnk", program);
  EXPECT_EQ(Find(linkPath), std::make_pair(true, Narrow(common.Root()) + "\\サンプル製品.lnk"));

  WriteShortcut(user.Root() + L"\\サンプル製品.lnk", program);
  const auto [found, shortcut] = Find(linkPath);
  EXPECT_EQ(std::make_pair(found, shortcut), std::make_pair(true, Narrow(user.Root()) + "\\サンプル製品.lnk"));

  std::string target;
  EXPECT_TRUE(TpkFile().ResolveShortcut(shortcut, target));
  EXPECT_EQ(target, Narrow(program));
}

TEST_F(RealProgramsFolders, AFolderNamedLikeTheShortcutIsNotAShortcut) {
  user.Folder(L"サンプル製品.lnk");
  EXPECT_EQ(Find(linkPath), std::make_pair(false, kUnchanged));
  EXPECT_EQ(Find(""), std::make_pair(false, kUnchanged));
  EXPECT_EQ(Find(Narrow(name)), std::make_pair(false, kUnchanged));
}

}  // namespace
