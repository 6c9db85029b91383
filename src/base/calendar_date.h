// A day of the calendar as the clock gives it: what the ledger records, the
// expiry decision counts from and a netmail header is dated by.
#pragma once

namespace tolvane {

struct CalendarDate {
  int year = 0;   // four digits
  int month = 0;  // 1 to 12
  int day = 0;    // 1 to 31
};

}  // namespace tolvane
