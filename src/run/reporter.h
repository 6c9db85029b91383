// Where the diagnostics of both programs and the editor go, and what they
// make of the exit status. diagnostic_line() builds the "program: " prefix
// for the console and the log alike; the Reporter decides that a run is
// incomplete.
#pragma once

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "console/clock.h"
#include "console/file_system.h"

namespace tolvane {

// Exit statuses of both programs and the editor.
inline constexpr int kExitDone = 0;
inline constexpr int kExitCannotRun = 1;   // nothing was done
inline constexpr int kExitIncomplete = 2;  // the run finished, something was left undone

// "program: text", the one shape of every diagnostic.
std::string diagnostic_line(const char* program, std::string_view text);

// The --log file: one dated line per event, appended as it happens so that
// a run that is killed still leaves what it did.
//
// The log is never one of the files the run works on (--log USERS.BBS would
// write text into the user file): its first lines wait in memory until
// check() has compared it with every such file known by then, and its
// folder has passed FileSystem::check_folder.
class RunLog {
 public:
  RunLog(FileSystem& files, Clock& clock, std::string path, const char* program)
      : files_(files), clock_(clock), path_(std::move(path)), program_(program) {}
  bool enabled() const { return !path_.empty(); }
  // A file the run reads or writes, which the log must not be.
  void keep_apart_from(const std::string& file) { kept_apart_.push_back(file); }
  // False, with `err` naming the reason, when the log is one of the files
  // kept apart (the same file, links followed) or its folder is refused;
  // nothing is ever written to it then.
  bool check(std::string* err);
  // After check(): writes the lines that waited; later lines go out as they
  // come.
  bool open(std::string* err);
  // False, with `err` set, when the line could not be appended.
  bool line(std::string_view text, std::string* err);

 private:
  enum class State { kWaiting, kOpen, kRefused };

  FileSystem& files_;
  Clock& clock_;
  std::string path_;
  const char* program_;
  std::vector<std::string> kept_apart_;
  State state_ = State::kWaiting;
  std::string waiting_;
};

// Every diagnostic goes through a Reporter: on the error stream with the
// program's name, and into the log when there is one.
class Reporter {
 public:
  Reporter(std::ostream& err, const char* program, RunLog* log = nullptr)
      : err_(err), program_(program), log_(log) {}

  // The run cannot be done at all; the caller ends it with status 1.
  void cannot_run(std::string_view what) { say(what); }
  // The same, where `why` is all that needs saying: "WHY; nothing done".
  void nothing_done(std::string_view why) { say(std::string(why) + "; nothing done"); }
  // Something the sysop must act on: the run ends with status 2.
  void needs_sysop(std::string_view what) {
    say(what);
    incomplete_ = true;
  }
  // The same, where the reason has been shown already (a preview lists it).
  void needs_sysop_shown() { incomplete_ = true; }
  // Routine: a record left for the next run because the host had it. Said,
  // but no reason for status 2 by itself.
  void routine(std::string_view what) { say(what); }
  // Only for the log: what the run did.
  void event(std::string_view what);
  // The log has passed its check: what waited is written now.
  void start_log();

  bool incomplete() const { return incomplete_; }

 private:
  void say(std::string_view what);
  void log_lost(const std::string& error);

  std::ostream& err_;
  const char* program_;
  RunLog* log_;
  bool incomplete_ = false;
  bool log_failed_ = false;
};

}  // namespace tolvane
