// Any bytes in the expiry field, with or without a NUL: the parse must stay
// inside the field, never overflow, and leave the record as it was.
#include <algorithm>
#include <cstdlib>

#include "expiry/day_number.h"
#include "host/user_record.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tolvane;
  UserRecord user;
  std::copy_n(data, std::min<std::size_t>(size, 100), user.bytes().begin() + kExpiryOffset);
  const UserRecord before = user;
  for (int today_year : {0, 26, 96}) {
    ExpiryParser parser(today_year);
    DayNumber first = parser.parse(user.expiry_text());
    // The same text after the same month gives the same number.
    if (parser.parse(user.expiry_text()) != first) std::abort();
  }
  if (!std::equal(before.bytes().begin(), before.bytes().end(), user.bytes().begin())) std::abort();
  return 0;
}
