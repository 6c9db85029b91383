// The clock, behind an interface so that tests and rule code never read the
// real time.
#pragma once

#include <memory>

#include "base/calendar_date.h"

namespace tolvane {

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
