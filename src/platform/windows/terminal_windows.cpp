/*
 * GetConsoleMode succeeds only on console handles, so redirected output gives false.
 */
#include "platform/terminal.h"

#include <windows.h>

bool standard_error_is_terminal() {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}
