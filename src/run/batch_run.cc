#include "run/batch_run.h"

#include <vector>

#include "expiry/day_number.h"
#include "expiry/expiry_action.h"
#include "host/host_config.h"
#include "host/user_record.h"
#include "mail/msg_writer.h"
#include "mail/notice_text.h"
#include "rules/rule_table.h"
#include "run/host_files.h"

namespace tolvane {
namespace {

// Sends the notices as netmail and reports each one that could not be
// written; the run goes on and ends incomplete.
class NetmailNotices final : public NoticeSink {
 public:
  NetmailNotices(NetmailWriter& writer, const HostConfig& host, const RuleTable& rules,
                 std::ostream& err, const char* program)
      : writer_(writer), host_(host), rules_(rules), err_(err), program_(program) {}

  void send_reminder(const UserRecord& user) override {
    std::string path, error;
    if (!tolvane::send_reminder(writer_, user, host_, rules_, &path, &error)) fail(error);
  }
  void send_expiry_notice(const UserRecord& user) override {
    std::string path, error;
    if (!tolvane::send_expiry_notice(writer_, user, host_, rules_, &path, &error)) fail(error);
  }
  bool any_failed() const { return failed_; }

 private:
  void fail(const std::string& error) {
    err_ << program_ << ": " << error << "; notice not sent\n";
    failed_ = true;
  }

  NetmailWriter& writer_;
  const HostConfig& host_;
  const RuleTable& rules_;
  std::ostream& err_;
  const char* program_;
  bool failed_ = false;
};

bool same_decision_fields(const UserRecord& a, const UserRecord& b) {
  // The date is compared up to its NUL, within the whole 100-byte field.
  return a.level() == b.level() && a.flags() == b.flags() &&
         get_text(a.bytes(), kExpiryOffset, kExpiryChars + 1) ==
             get_text(b.bytes(), kExpiryOffset, kExpiryChars + 1);
}

class UserFileScan {
 public:
  UserFileScan(const RunPlatform& p, const char* program, RandomAccessFile& file,
               std::string path)
      : p_(p), program_(program), file_(file), path_(std::move(path)) {}

  // Writes the change back over the record, but only onto what the file
  // holds now: the host may have changed the record while the notice was
  // being written. If what the decision rested on has changed, the record
  // is left for the next run to decide afresh.
  bool write_back(std::uint64_t record_number, const UserRecord& as_read,
                  const UserRecord& changed) {
    std::uint64_t offset = (record_number - 1) * kUserRecordSize;
    UserRecord fresh;
    std::string error;
    long long n = file_.read_at(offset, fresh.bytes(), &error);
    if (n != static_cast<long long>(kUserRecordSize)) {
      if (n >= 0) error = path_ + ": record " + std::to_string(record_number) + " is gone";
      p_.err << program_ << ": " << error << "; record " << record_number << " not changed\n";
      return false;
    }
    if (!same_decision_fields(fresh, as_read)) {
      p_.err << program_ << ": " << path_ << ": record " << record_number
             << " was changed by another program meanwhile; left alone for the next run\n";
      return false;
    }
    fresh.set_level(changed.level());
    fresh.set_flags(changed.flags());
    fresh.clear_expiry();
    if (!file_.write_at(offset, fresh.bytes(), &error)) {
      p_.err << program_ << ": " << error << "; record " << record_number << " not changed\n";
      return false;
    }
    return true;
  }

 private:
  const RunPlatform& p_;
  const char* program_;
  RandomAccessFile& file_;
  std::string path_;
};

}  // namespace

int read_users(const RunPlatform& p, const HostProfile& profile,
               const std::string& config_path) {
  Command command;
  command.config_path = config_path;
  return read_users(p, profile, command);
}

int read_users(const RunPlatform& p, const HostProfile& profile, const Command& command) {
  const char* program = profile.program_name;
  p.out << title_line() << "\n" << kMakerNotice << "\n";
  std::string config_path;
  if (!find_host_config(p, program, command, &config_path)) return kExitCannotRun;

  if (!p.files.is_ordinary_file(config_path)) {
    p.out << "\nCould not find the Vostrel configuration file.\n";
    return kExitCannotRun;
  }
  std::vector<std::uint8_t> block;
  std::string error;
  if (!p.files.read_prefix(config_path, profile.config_block_size, &block, &error)) {
    p.err << program << ": " << error << "\n";
    return kExitCannotRun;
  }
  if (block.size() < kHostConfigMinSize) {
    p.err << program << ": " << config_path << ": too short for a host configuration ("
          << block.size() << " bytes, at least " << kHostConfigMinSize << " needed)\n";
    return kExitCannotRun;
  }
  HostConfig host(std::move(block), profile.config_block_size);
  if (!locate_host_files(p, profile, command, config_path, host)) return kExitCannotRun;

  if (!rule_exists(p.files)) {
    p.out << "\nCould not find the Tolvane.CFG file. Please create one first.\n";
    return kExitCannotRun;
  }
  RuleTable rules;
  if (!load_rules(p.files, &rules, &error)) {
    p.err << program << ": " << error << "\n";
    return kExitCannotRun;
  }

  RunDate today = run_date_from(p.clock.today());

  if (!host.user_file_terminated() || !host.netmail_path_terminated()) {
    p.err << program << ": " << config_path << ": the "
          << (host.user_file_terminated() ? "netmail folder" : "user file name")
          << " has no end inside its field; the configuration is damaged\n";
    return kExitCannotRun;
  }
  std::string user_path = host.user_file_name();
  std::unique_ptr<RandomAccessFile> file = p.files.open_read_write(user_path, &error);
  if (!file) {
    p.err << program << ": " << error << "\n";
    return kExitCannotRun;
  }

  NetmailWriter writer(p.files, p.clock, host, today, profile.max_msg_number);
  NetmailNotices notices(writer, host, rules, p.err, program);
  ExpiryParser parser(today.two_digit_year);
  UserFileScan scan(p, program, *file, user_path);
  int status = kExitDone;

  std::vector<std::uint8_t> chunk(kRecordsPerRead * kUserRecordSize);
  std::uint64_t offset = 0;
  std::uint64_t record_number = 0;
  for (;;) {
    long long got = file->read_at(offset, chunk, &error);
    if (got < 0) {
      p.err << program << ": " << error << "; records from " << record_number + 1
            << " on were not looked at\n";
      status = kExitIncomplete;
      break;
    }
    std::size_t whole = static_cast<std::size_t>(got) / kUserRecordSize;
    for (std::size_t i = 0; i < whole; ++i) {
      ++record_number;
      ConstBytes raw(chunk.data() + i * kUserRecordSize, kUserRecordSize);
      if (raw[kExpiryOffset] == 0) continue;
      UserRecord user(raw);
      const UserRecord as_read = user;
      RecordOutcome outcome =
          expire_record(user, parser, today.day_number, rules, notices, p.out, p.utf8_console);
      if (outcome.changed && !scan.write_back(record_number, as_read, user))
        status = kExitIncomplete;
    }
    offset += whole * kUserRecordSize;
    std::size_t rest = static_cast<std::size_t>(got) % kUserRecordSize;
    if (rest != 0) {
      p.err << program << ": " << user_path << ": the last " << rest
            << " bytes are not a whole record; left as they are\n";
      status = kExitIncomplete;
      break;
    }
    if (static_cast<std::size_t>(got) < chunk.size()) break;
  }
  if (notices.any_failed()) status = kExitIncomplete;
  p.out.flush();
  return status;
}

}  // namespace tolvane
