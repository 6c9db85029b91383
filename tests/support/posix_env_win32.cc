#include "support/posix_env_win32.h"

#include <cstdlib>

extern "C" int setenv(const char* name, const char* value, int overwrite) {
  if (!overwrite && std::getenv(name) != nullptr) return 0;
  // An empty value removes the variable on Windows; the tests mean "set,
  // but empty", which reads the same through getenv as unset here.
  return _putenv_s(name, value);
}

extern "C" int unsetenv(const char* name) { return _putenv_s(name, ""); }
