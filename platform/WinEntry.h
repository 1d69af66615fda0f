// The program's entry, called by the backend's WinMain.
#pragma once

int PelkorMain();
