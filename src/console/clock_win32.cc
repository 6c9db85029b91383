#include "console/platform.h"
#include "console/win32_support.h"

namespace tolvane {
namespace {

// Windows' local time, with its own time zone and daylight saving rules.
class Win32Clock final : public Clock {
 public:
  CalendarDate today() override {
    SYSTEMTIME t;
    ::GetLocalTime(&t);
    return {t.wYear, t.wMonth, t.wDay};
  }
  TimeOfDay time_of_day() override {
    SYSTEMTIME t;
    ::GetLocalTime(&t);
    return {t.wHour, t.wMinute, t.wSecond};
  }
};

}  // namespace

std::unique_ptr<Clock> make_clock() { return std::make_unique<Win32Clock>(); }

}  // namespace tolvane
