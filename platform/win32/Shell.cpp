/*
 * Answers shell queries (special folder paths, expanded environment text, shell link targets),
 * widening code page 932 text for each wide call and narrowing the answer back; an answer page 932
 * cannot express fails the call. TShellLink owns one ShellLink COM object made in its constructor;
 * if that fails, FLink stays empty and every method returns false. LoadFromFile must succeed
 * before GetPath has a target to report.
 */
#include "platform/Shell.h"

#include <windows.h>

#include <objidl.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <cstring>
#include <memory>

#include "platform/win32/ComPtr.h"
#include "platform/win32/Handles.h"
#include "platform/win32/ShellApi.h"
#include "platform/win32/WideText932.h"

namespace {

// The system's path query writes at most this many characters with the NUL.
constexpr DWORD kPathChars = MAX_PATH;

}  // namespace

bool ShellFolderPath(int folder, std::string& path) {
  ITEMIDLIST* raw = nullptr;
  if (shellapi::GetSpecialFolderLocation(GetDesktopWindow(), folder, &raw) != S_OK) return false;
  // Frees the item list on every return path, including a failed path lookup.
  const ScopedItemIdList items(raw);
  wchar_t buffer[kPathChars] = {};
  if (!shellapi::GetPathFromIDList(items.Get(), buffer)) return false;
  return Narrow932(buffer, path);
}

uint32_t ExpandEnvironmentText(const std::string& source, char* buffer, uint32_t size) {
  const WideText wide = Widen932(source);
  WideText expanded(kPathChars, L'\0');
  // The result counts the NUL; when it exceeds the buffer (say 300 against 260), the buffer grows
  // to exactly that size and the call repeats.
  for (;;) {
    const DWORD n = ExpandEnvironmentStringsW(wide.c_str(), expanded.data(), static_cast<DWORD>(expanded.size()));
    if (n == 0) return 0;
    if (n <= expanded.size()) {
      expanded.resize(n - 1);
      break;
    }
    expanded.assign(n, L'\0');
  }
  std::string text;
  if (!Narrow932(expanded, text)) return 0;
  // Returns the bytes needed with the NUL but copies only when they fit, so a caller can size its
  // buffer from a first call; 0 means failure.
  const uint32_t needed = static_cast<uint32_t>(text.size() + 1);
  if (needed <= size) std::memcpy(buffer, text.c_str(), needed);
  return needed;
}

struct TShellLink::TLinkObject {
  ComPtr<IShellLinkW> link;
};

TShellLink::TShellLink() {
  auto object = std::make_unique<TLinkObject>();
  if (CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                       object->link.ReceiveVoid()) == S_OK)
    FLink = std::move(object);
}

TShellLink::~TShellLink() = default;

bool TShellLink::LoadFromFile(const std::string& path, uint32_t mode) {
  if (!FLink) return false;
  ComPtr<IPersistFile> file;
  if (FLink->link->QueryInterface(IID_IPersistFile, file.ReceiveVoid()) != S_OK) return false;
  return file->Load(Widen932(path).c_str(), mode) == S_OK;
}

bool TShellLink::GetPath(std::string& target) {
  if (!FLink) return false;
  wchar_t buffer[kPathChars] = {};
  // A link without a file-system target answers S_FALSE and leaves the
  // buffer empty; any failure leaves it empty as well.
  FLink->link->GetPath(buffer, kPathChars, nullptr, SLGP_UNCPRIORITY);
  // Guarantees a terminator even if the call filled every character.
  buffer[kPathChars - 1] = L'\0';
  return Narrow932(buffer, target);
}
