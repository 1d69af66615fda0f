// Making what was written durable: the whole volume at once where it can
// be had, else each file on its own.
#include "platform/Exceptions.h"
#include "platform/win32/FileHandles.h"
#include "platform/win32/FlushBatch.h"

using namespace fileops;

// The volume is found from the folder's path: a path changed meanwhile could
// at worst name another volume to flush, which changes no file.
bool TFolder::CanFlushVolume() const {
  if (FImpl->volume) return true;
  wchar_t full[MAX_PATH], mountPoint[MAX_PATH], volume[64];
  const WideText wide = Widen932(FImpl->path.empty() ? "." : FImpl->path);
  const DWORD length = GetFullPathNameW(wide.c_str(), MAX_PATH, full, nullptr);
  if (length == 0 || length >= MAX_PATH || !GetVolumePathNameW(full, mountPoint, MAX_PATH) ||
      !GetVolumeNameForVolumeMountPointW(mountPoint, volume, 64))
    return false;
  // "\\?\Volume{...}\" names the root folder; without its "\" the volume.
  const size_t end = wcslen(volume);
  if (end > 0 && volume[end - 1] == L'\\') volume[end - 1] = L'\0';
  FImpl->volume.Reset(
      CreateFileW(volume, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr));
  return static_cast<bool>(FImpl->volume);
}

SysError TFolder::FlushVolume() const {
  if (!CanFlushVolume()) return ERROR_INVALID_FUNCTION;
  return FlushFileBuffers(FImpl->volume.Get()) ? kNoError : LastError();
}

void TFolder::FlushLater(const std::string& name, TFlushBatch& flushes) const {
  nt::OpenRequest request;
  request.access = GENERIC_WRITE;
  request.share = FILE_SHARE_READ;
  request.options = nt::kNonDirectory;
  DWORD error = 0;
  ScopedFileHandle file = FImpl->Open(name, request, error);
  if (!file) throw EWriteError(FImpl->PathOf(name), error);
  flushes.Backend().Add(std::move(file), FImpl->PathOf(name));
}
