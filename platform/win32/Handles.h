// Owners for what the system hands out and wants back: one template with a
// traits class per kind of handle, and small scopes for the pairs of calls
// that painting makes (a device context taken and given back, an object
// selected into it and taken out again, a paint begun and ended) and for a
// lock held. Each gives back what it holds exactly once, on every way out,
// exceptions included.
// COM interface pointers have their own owner, ComPtr (ComPtr.h).
#pragma once
#include <windows.h>

#include <objbase.h>
#include <shtypes.h>

// Calls that hand out a handle through an out-parameter write it to a local
// first and give it to an owner only on success: on failure some leave
// whatever they like there, and an owner would close that.
template <class Traits>
class ScopedHandle {
public:
  using Handle = typename Traits::Handle;
  ScopedHandle() = default;
  explicit ScopedHandle(Handle h) : FHandle(h) {}
  ~ScopedHandle() { Reset(); }
  ScopedHandle(const ScopedHandle&) = delete;
  ScopedHandle& operator=(const ScopedHandle&) = delete;
  ScopedHandle(ScopedHandle&& other) noexcept : FHandle(other.Release()) {}
  ScopedHandle& operator=(ScopedHandle&& other) noexcept {
    if (this != &other) Reset(other.Release());
    return *this;
  }

  Handle Get() const { return FHandle; }
  bool Valid() const { return Traits::IsValid(FHandle); }
  explicit operator bool() const { return Valid(); }
  Handle Release() {
    Handle h = FHandle;
    FHandle = Traits::Invalid();
    return h;
  }
  void Reset(Handle h = Traits::Invalid()) {
    if (Traits::IsValid(FHandle)) Traits::Close(FHandle);
    FHandle = h;
  }

private:
  Handle FHandle = Traits::Invalid();
};

// Most kernel calls fail with INVALID_HANDLE_VALUE, a few with null: both
// count as nothing held.
struct FileHandleTraits {
  using Handle = HANDLE;
  static Handle Invalid() { return INVALID_HANDLE_VALUE; }
  static bool IsValid(Handle h) { return h != INVALID_HANDLE_VALUE && h != nullptr; }
  static void Close(Handle h) { CloseHandle(h); }
};
using ScopedFileHandle = ScopedHandle<FileHandleTraits>;
using ScopedThreadHandle = ScopedHandle<FileHandleTraits>;  // closed the same way
using ScopedKernelHandle = ScopedHandle<FileHandleTraits>;  // a process, an event: the same again

// A view of a file mapping.
struct MappedViewTraits {
  using Handle = void*;
  static Handle Invalid() { return nullptr; }
  static bool IsValid(Handle h) { return h != nullptr; }
  static void Close(Handle h) { UnmapViewOfFile(h); }
};
using ScopedMappedView = ScopedHandle<MappedViewTraits>;

// A listing of a folder under way.
struct FindHandleTraits {
  using Handle = HANDLE;
  static Handle Invalid() { return INVALID_HANDLE_VALUE; }
  static bool IsValid(Handle h) { return h != INVALID_HANDLE_VALUE; }
  static void Close(Handle h) { FindClose(h); }
};
using ScopedFindHandle = ScopedHandle<FindHandleTraits>;

// Fonts and brushes the program creates; never one still selected into a
// device context (SelectedObject puts the old one back first).
struct GdiObjectTraits {
  using Handle = HGDIOBJ;
  static Handle Invalid() { return nullptr; }
  static bool IsValid(Handle h) { return h != nullptr; }
  static void Close(Handle h) { DeleteObject(h); }
};
using ScopedGdiObject = ScopedHandle<GdiObjectTraits>;

// An opened registry key. The predefined root keys are never held: closing
// one would close it for the whole process.
struct RegKeyTraits {
  using Handle = HKEY;
  static Handle Invalid() { return nullptr; }
  static bool IsValid(Handle h) { return h != nullptr; }
  static void Close(Handle h) { RegCloseKey(h); }
};
using ScopedRegKey = ScopedHandle<RegKeyTraits>;

// Memory the system allocated for the caller with LocalAlloc, such as a
// security descriptor it read.
struct LocalMemoryTraits {
  using Handle = HLOCAL;
  static Handle Invalid() { return nullptr; }
  static bool IsValid(Handle h) { return h != nullptr; }
  static void Close(Handle h) { LocalFree(h); }
};
using ScopedLocalMemory = ScopedHandle<LocalMemoryTraits>;

// An item identifier list the shell handed out. The shell allocates these
// with the task allocator, so that is where they go back, whichever call
// produced them.
struct ItemIdListTraits {
  using Handle = ITEMIDLIST*;
  static Handle Invalid() { return nullptr; }
  static bool IsValid(Handle h) { return h != nullptr; }
  static void Close(Handle h) { CoTaskMemFree(h); }
};
using ScopedItemIdList = ScopedHandle<ItemIdListTraits>;

// A window's client-area device context, for measuring outside of painting.
class WindowDC {
public:
  explicit WindowDC(HWND window) : FWindow(window), FDc(GetDC(window)) {}
  ~WindowDC() {
    if (FDc) ReleaseDC(FWindow, FDc);
  }
  WindowDC(const WindowDC&) = delete;
  WindowDC& operator=(const WindowDC&) = delete;
  HDC Get() const { return FDc; }

private:
  HWND FWindow;
  HDC FDc;
};

// An object selected into a device context for the scope; the one it
// replaced is selected again at the end, so the context never keeps hold of
// a font that is about to be deleted.
class SelectedObject {
public:
  SelectedObject(HDC dc, HGDIOBJ object) : FDc(dc), FOld(SelectObject(dc, object)) {}
  // Fonts, pens and bitmaps answer a failed selection with null (only
  // regions answer HGDI_ERROR, and none is selected through this).
  ~SelectedObject() {
    if (FOld) SelectObject(FDc, FOld);
  }
  SelectedObject(const SelectedObject&) = delete;
  SelectedObject& operator=(const SelectedObject&) = delete;

private:
  HDC FDc;
  HGDIOBJ FOld;
};

// The painting of one WM_PAINT. The update region is validated at the end
// on every way out: left invalid, it would bring WM_PAINT again and again.
class PaintScope {
public:
  explicit PaintScope(HWND window) : FWindow(window), FDc(BeginPaint(window, &FPaint)) {}
  ~PaintScope() { EndPaint(FWindow, &FPaint); }
  PaintScope(const PaintScope&) = delete;
  PaintScope& operator=(const PaintScope&) = delete;
  HDC Dc() const { return FDc; }

private:
  HWND FWindow;
  PAINTSTRUCT FPaint{};
  HDC FDc;
};

// A lock held exclusively for a scope.
class LockScope {
public:
  explicit LockScope(SRWLOCK& lock) : FLock(lock) { AcquireSRWLockExclusive(&FLock); }
  ~LockScope() { ReleaseSRWLockExclusive(&FLock); }
  LockScope(const LockScope&) = delete;
  LockScope& operator=(const LockScope&) = delete;

private:
  SRWLOCK& FLock;
};
