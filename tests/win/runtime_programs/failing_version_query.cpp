// Link-time stand-in for the version query of the Win32 layer: a program
// built with it meets a refused query during start-up.
#include "platform/RuntimeServices.h"

bool rts::QueryVersion(OsVersionInfoA&) { return false; }
