// Any bytes in the expiry field, with or without a NUL: the parse must stay
// inside the field, never overflow, leave the record as it was, and accept
// only texts of the date form.
#include <algorithm>
#include <cstdlib>

#include "expiry/day_number.h"
#include "host/user_record.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tolvane;
  UserRecord user;
  std::copy_n(data, std::min<std::size_t>(size, 100), user.bytes().begin() + kExpiryOffset);
  const UserRecord before = user;
  std::string text = user.expiry_text();
  for (int today_year : {0, 26, 96}) {
    std::optional<DayNumber> first = expiry_day_number(text, today_year);
    if (expiry_day_number(text, today_year) != first) std::abort();
    if (first) {
      // A date is digits, one blank, letters, one blank, digits, blanks.
      std::size_t a = text.find(' '), b = text.find(' ', a + 1);
      if (a == 0 || a > 2 || b != a + 4 || text.find_first_not_of("0123456789") != a) std::abort();
    }
  }
  if (!std::equal(before.bytes().begin(), before.bytes().end(), user.bytes().begin())) std::abort();
  return 0;
}
