#include <windows.h>

#include <cstdlib>

#include "support/environment.h"

// Both the C runtime's copy (getenv) and the process block (GetEnvironmentVariableW).
void set_environment(const std::string& name, const std::string& value) {
  _putenv_s(name.c_str(), value.c_str());
  SetEnvironmentVariableA(name.c_str(), value.c_str());
}
void unset_environment(const std::string& name) {
  _putenv_s(name.c_str(), "");
  SetEnvironmentVariableA(name.c_str(), nullptr);
}

#include "support/os_codes.h"

const OsCodes OS_CODES = {ERROR_FILE_EXISTS, ERROR_ALREADY_EXISTS};
