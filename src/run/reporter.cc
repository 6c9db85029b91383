#include "run/reporter.h"

#include <cstdio>

namespace tolvane {

bool RunLog::line(std::string_view text, std::string* err) {
  CalendarDate d = clock_.today();
  TimeOfDay t = clock_.time_of_day();
  char stamp[40];
  std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d ", d.year, d.month, d.day,
                t.hours, t.minutes, t.seconds);
  std::string entry = stamp;
  entry += program_;
  entry += ": ";
  entry += text;
  entry += '\n';
  return files_.append(path_, entry, err);
}

void Reporter::event(std::string_view what) {
  if (log_ == nullptr || !log_->enabled() || log_failed_) return;
  std::string error;
  if (!log_->line(what, &error)) {
    // Said once; the run itself goes on, but the sysop must know the log
    // has a gap.
    log_failed_ = true;
    incomplete_ = true;
    err_ << program_ << ": " << error << "; the log misses the rest of this run\n";
  }
}

void Reporter::say(std::string_view what) {
  err_ << program_ << ": " << what << "\n";
  event(what);
}

}  // namespace tolvane
