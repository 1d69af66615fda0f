// A scope in which every allocation through operator new on another thread
// than the one that opened it fails with std::bad_alloc: for the tests of
// code that must need no memory on threads where nothing would catch the
// failure. win_tests' operator new is replaced for this (the file beside).
#pragma once
#include <windows.h>

class OnlyThisThreadAllocates {
public:
  OnlyThisThreadAllocates();
  ~OnlyThisThreadAllocates();
  OnlyThisThreadAllocates(const OnlyThisThreadAllocates&) = delete;
  OnlyThisThreadAllocates& operator=(const OnlyThisThreadAllocates&) = delete;
};
