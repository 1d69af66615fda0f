#include <windows.h>

#include <objbase.h>

#include "platform/Shell.h"

// Uninitialised only when this scope's initialisation counted: a thread that
// already runs another apartment model must not lose its COM to us.
TComScope::TComScope() : FInitialised(SUCCEEDED(CoInitialize(nullptr))) {}

TComScope::~TComScope() {
  if (FInitialised) CoUninitialize();
}
