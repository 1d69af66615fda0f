/*
 * Hands the process to PelkorMain, whose result becomes the exit code.
 */
#include <windows.h>

#include "platform/WinEntry.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) { return PelkorMain(); }
