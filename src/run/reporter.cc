/*
 * Stamps diagnostics and passes them to the console and the log. Log lines gather in memory until
 * RunLog::check() and then open() have run; open() writes them in one append, and later lines are
 * appended one by one. A refused log swallows its lines without an error. The first failed append
 * reaches Reporter::log_lost(), which stops further logging and marks the run incomplete.
 */
#include "run/reporter.h"

#include <cstdio>

namespace tolvane {

std::string diagnostic_line(const char* program, std::string_view text) {
  std::string line = program;
  line += ": ";
  line += text;
  return line;
}

bool RunLog::line(std::string_view text, std::string* err) {
  CalendarDate d = clock_.today();
  TimeOfDay t = clock_.time_of_day();
  char stamp[40];
  std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d ", d.year, d.month, d.day,
                t.hours, t.minutes, t.seconds);
  std::string entry = stamp + diagnostic_line(program_, text) + '\n';
  switch (state_) {
    case State::kWaiting:
      waiting_ += entry;
      return true;
    // Counts as success and leaves `err` alone, so a refused log does not raise a second complaint
    // with every event.
    case State::kRefused:
      return true;
    case State::kOpen:
      break;
  }
  Status appended = files_.append(path_, entry);
  *err = appended.message();
  return appended.ok();
}

bool RunLog::check(std::string* err) {
  if (!enabled()) return true;
  Status checked = files_.check_folder(folder_of(path_));
  *err = checked.message();
  bool fit = checked.ok();
  // Once `fit` is false the comparisons stop, so `err` keeps the first reason found.
  for (const std::string& file : kept_apart_) {
    // A file the run makes (the ledger, on the first run) is not there yet
    // to compare with: its name is.
    if (fit && (files_.same_file(path_, file) ||
                absolute_path(files_, path_) == absolute_path(files_, file))) {
      *err = "--log " + path_ + ": the same file as " + file +
             ", which the run reads or writes; give the log a file of its own";
      fit = false;
    }
  }
  if (!fit) {
    state_ = State::kRefused;
    waiting_.clear();
  }
  return fit;
}

bool RunLog::open(std::string* err) {
  if (state_ != State::kWaiting) return true;
  // Set before the append, so a failed write is not tried again by another open().
  state_ = State::kOpen;
  const std::string text = std::move(waiting_);
  waiting_.clear();
  if (text.empty()) return true;
  Status appended = files_.append(path_, text);
  *err = appended.message();
  return appended.ok();
}

void Reporter::event(std::string_view what) {
  if (log_ == nullptr || !log_->enabled() || log_failed_) return;
  std::string error;
  if (!log_->line(what, &error)) log_lost(error);
}

void Reporter::start_log() {
  if (log_ == nullptr || !log_->enabled() || log_failed_) return;
  std::string error;
  if (!log_->open(&error)) log_lost(error);
}

void Reporter::log_lost(const std::string& error) {
  // Said once; the run itself goes on, but the sysop must know the log
  // has a gap.
  log_failed_ = true;
  incomplete_ = true;
  err_ << diagnostic_line(program_, error + "; the log misses the rest of this run") << "\n";
}

void Reporter::say(std::string_view what) {
  // The console comes first: the message is shown even when the log then fails.
  err_ << diagnostic_line(program_, what) << "\n";
  event(what);
}

}  // namespace tolvane
