#include "host/user_record.h"

#include <algorithm>

namespace tolvane {

UserRecord::UserRecord(ConstBytes raw) {
  bytes_.fill(0);
  std::copy_n(raw.begin(), std::min(raw.size(), kUserRecordSize), bytes_.begin());
}

}  // namespace tolvane
