#include <ctime>

#include "console/platform.h"

namespace tolvane {
namespace {

std::tm local_now() {
  std::time_t now = std::time(nullptr);
  std::tm parts{};
  localtime_r(&now, &parts);
  return parts;
}

class PosixClock final : public Clock {
 public:
  CalendarDate today() override {
    std::tm t = local_now();
    return {t.tm_year + 1900, t.tm_mon + 1, t.tm_mday};
  }
  TimeOfDay time_of_day() override {
    std::tm t = local_now();
    return {t.tm_hour, t.tm_min, t.tm_sec};
  }
};

}  // namespace

std::unique_ptr<Clock> make_clock() { return std::make_unique<PosixClock>(); }

}  // namespace tolvane
