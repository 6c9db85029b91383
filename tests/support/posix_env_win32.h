// setenv and unsetenv, which the tests use to set the locale's variables,
// for the Windows build of the tests (Windows' C library has _putenv_s).
// Built into the Windows unit tests only, and included ahead of every test.
#pragma once

extern "C" int setenv(const char* name, const char* value, int overwrite);
extern "C" int unsetenv(const char* name);
