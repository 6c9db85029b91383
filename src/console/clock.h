// The clock, behind an interface so that tests and rule code never read the
// real time.
#pragma once

#include <memory>

namespace tolvane {

struct CalendarDate {
  int year = 0;   // four digits
  int month = 0;  // 1 to 12
  int day = 0;    // 1 to 31
};

struct TimeOfDay {
  int hours = 0, minutes = 0, seconds = 0;
};

class Clock {
 public:
  virtual ~Clock() = default;
  virtual CalendarDate today() = 0;
  virtual TimeOfDay time_of_day() = 0;
};

}  // namespace tolvane
