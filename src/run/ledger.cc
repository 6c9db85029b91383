#include "run/ledger.h"

#include <algorithm>
#include <vector>

#include "host/user_record.h"

namespace tolvane {
namespace {

constexpr const char* kLedgerWhatToDo =
    "; it holds what earlier runs sent, so that nothing is sent twice: mend it, or move it "
    "aside to start afresh (the next run then sends only that night's reminders); nothing done";

}  // namespace

// Reads one ledger file into memory, never more than any ledger Tolvane
// writes for a user file of this size. `*text_read` is false when there is
// no file.
bool Ledger::read_file(const std::string& path, std::uint64_t limit, bool* torn,
                       bool* text_read) {
  std::string error;
  std::string text;
  *text_read = false;
  // One look tells a ledger from nothing, a folder, or something else.
  if (Result<std::uint64_t> size = files_.file_size(path); size.ok()) {
    std::vector<std::uint8_t> bytes;
    if (*size <= limit) {
      // One byte more than the size: a file that grew meanwhile shows it.
      Result<std::vector<std::uint8_t>> read =
          files_.read_prefix(path, static_cast<std::size_t>(*size) + 1);
      if (!read.ok()) {
        report_.cannot_run(read.message() + kLedgerWhatToDo);
        return false;
      }
      bytes = std::move(*read);
    }
    const std::uint64_t seen = *size > limit ? *size : bytes.size();
    if (seen > limit) {
      report_.cannot_run(path + ": " + std::to_string(seen) +
                        " bytes, more than any ledger Tolvane writes for this user file (at most " +
                        std::to_string(limit) +
                        "), so not the ledger of what earlier runs sent: see what it is and move "
                        "it aside (the next run then starts a new ledger and sends only that "
                        "night's reminders); nothing done");
      return false;
    }
    text.assign(bytes.begin(), bytes.end());
    *text_read = true;
  } else if (size.is(Status::Code::kIsFolder)) {
    report_.cannot_run(path + ": cannot read: a folder has the ledger's name" + kLedgerWhatToDo);
    return false;
  } else if (!size.is(Status::Code::kNotFound)) {
    // A link to nothing, a FIFO or a device: never opened, not even to read.
    report_.cannot_run(size.message() + ", so the ledger cannot be read" + kLedgerWhatToDo);
    return false;
  }
  bool cut = false;
  if (!sent_.parse(text, &cut, &error)) {
    report_.cannot_run(path + ": " + error + kLedgerWhatToDo);
    return false;
  }
  if (cut)
    report_.routine(path + ": the last line was cut off (a run stopped while writing it); ignored");
  *torn = *torn || cut;
  return true;
}

// What the run found of its ledger, said once the ledger is in its place; a
// preview says what the real run would find.
void Ledger::say_what_was_found(const std::string& user_path, bool dry_run) {
  if (linked_read_)
    report_.routine(place_.beside_link + ": " +
                    (dry_run ? "read; the real run moves it" : "moved") +
                    (read_ ? " into " : " to ") + place_.path + ", beside the file the link " +
                    user_path + " leads to, so that every path to the user file finds one ledger");
  if (sent_.is_new())
    report_.routine(place_.path +
                    (!dry_run ? ": started as"
                     : read_  ? ": holds no line yet; the real run starts it as"
                              : ": not there yet; the real run starts") +
                    " a new ledger: nothing sent before tonight is known, so reminders due on "
                    "earlier nights are not sent (--catch-up N sends those of N nights)");
}

bool Ledger::read(const std::string& user_path, bool dry_run) {
  const std::uint64_t limit =
      ledger_size_limit(files_.file_size(user_path).value_or(0) / kUserRecordSize);
  if (!read_file(place_.path, limit, &torn_, &read_) ||
      (!place_.beside_link.empty() && !read_file(place_.beside_link, limit, &torn_, &linked_read_)))
    return false;
  const std::string& recorded = sent_.identity();
  if (!recorded.empty() && !place_.identity.empty() && recorded != place_.identity)
    report_.routine(place_.path + ": kept for the user file with the identity " + recorded +
                    ", and " + user_path + " has " + place_.identity +
                    " (restored or copied, or on a file system whose file numbers change); its "
                    "lines are used as they are");
  if (dry_run) say_what_was_found(user_path, dry_run);
  return true;
}

bool Ledger::open(const std::string& user_path) {
  const std::string cannot_write =
      "; each notice is entered there before its record changes: let the run's account "
      "write the file and its folder; nothing done";
  bool read = read_;
  // A line cut off, a header cut off or another ledger to take in: the
  // ledger is written whole once, before any line is added.
  bool written_whole = false;
  if (torn_ || linked_read_ || (read && sent_.is_new())) {
    const std::string text = sent_.text(place_.user_name, place_.identity, false);
    if (Status written = files_.replace_whole(
            place_.path,
            ConstBytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
        !written.ok()) {
      report_.cannot_run(written.message() + cannot_write);
      return false;
    }
    if (linked_read_)
      if (Status removed = files_.remove_file(place_.beside_link); !removed.ok())
        report_.routine(removed.message() + "; its lines are in " + place_.path +
                        " now: remove it by hand");
    read = written_whole = true;
  }
  Result<std::unique_ptr<AppendFile>> opened = files_.open_append(place_.path);
  if (!opened.ok()) {
    report_.cannot_run(opened.message() + cannot_write);
    return false;
  }
  file_ = std::move(*opened);
  if (!read) {
    if (Status started = file_->append_durably(
            ledger_header_line(place_.user_name) +
            (place_.identity.empty() ? std::string() : ledger_identity_line(place_.identity)));
        !started.ok()) {
      report_.cannot_run(started.message() + cannot_write);
      return false;
    }
  }
  // What was written above records this identity: the run's end has no
  // reason to write the ledger whole again for it.
  if (!place_.identity.empty() && (!read || written_whole)) sent_.set_identity(place_.identity);
  say_what_was_found(user_path, false);
  return true;
}

bool Ledger::forget_runs_after(const CalendarDate& last, std::string* err) {
  if (Status added = file_->append_durably(ledger_run_line(last)); !added.ok()) {
    *err = added.message();
    return false;
  }
  sent_.add_run(last);
  return true;
}

// Reminders are due for every night since the last run that came to its
// end, not only tonight: a night the machine was off sends its reminders on
// the next one, and the ledger keeps a second run from sending them twice.
int Ledger::missed_nights(const RunDate& today) const {
  std::optional<CalendarDate> last = sent_.last_run();
  if (!last) return 0;
  DayNumber since = today.day_number - run_date_from(*last).day_number - 1;
  return static_cast<int>(std::clamp<DayNumber>(since, 0, 100000));
}

bool Ledger::record(const CalendarDate& night, const NoticeKey& key,
                    std::string_view message_name, std::string* err) {
  if (Status added = file_->append_durably(ledger_notice_line(night, key, message_name));
      !added.ok()) {
    *err = added.message();
    return false;
  }
  sent_.add_notice(night, key, message_name);
  return true;
}

void Ledger::close_night(const CalendarDate& night, bool night_undone) {
  if (night_undone) {
    // No run line: the next run looks at tonight's reminders again.
  } else if (Status added = file_->append_durably(ledger_run_line(night)); added.ok()) {
    sent_.add_run(night);
  } else {
    report_.needs_sysop(added.message() + "; the next run looks at tonight's reminders again");
  }
  // Only a walk that saw every record knows which old lines no record
  // holds any more.
  if (!sent_.walked_all() || !sent_.worth_rewriting(place_.identity, true)) return;
  file_.reset();
  const std::string text = sent_.text(place_.user_name, place_.identity, true);
  if (Status written = files_.replace_whole(
          place_.path, ConstBytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
      !written.ok())
    report_.needs_sysop(written.message() +
                        "; the ledger keeps its old lines until a later run drops them");
}

}  // namespace tolvane
