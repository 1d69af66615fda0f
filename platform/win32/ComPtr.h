// Owner of one COM interface pointer: released exactly once, on every way out.
#pragma once
#include <windows.h>

#include <unknwn.h>

template <class T>
class ComPtr {
public:
  ComPtr() = default;
  ~ComPtr() { Reset(); }
  ComPtr(const ComPtr&) = delete;
  ComPtr& operator=(const ComPtr&) = delete;
  // Moved, the pointer changes owner without a reference counted up or down.
  ComPtr(ComPtr&& other) noexcept : FPtr(other.FPtr) { other.FPtr = nullptr; }
  ComPtr& operator=(ComPtr&& other) noexcept {
    if (this != &other) {
      Reset();
      FPtr = other.FPtr;
      other.FPtr = nullptr;
    }
    return *this;
  }

  T* Get() const { return FPtr; }
  T* operator->() const { return FPtr; }
  explicit operator bool() const { return FPtr != nullptr; }
  // For the out-parameter of a call that hands out an interface; whatever
  // was held before is released first.
  T** Receive() {
    Reset();
    return &FPtr;
  }
  void** ReceiveVoid() { return reinterpret_cast<void**>(Receive()); }
  void Reset() {
    if (FPtr) FPtr->Release();
    FPtr = nullptr;
  }

private:
  T* FPtr = nullptr;
};
