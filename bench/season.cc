// A season of nights as machines and people really run a nightly job:
// some nights the machine is off, some nights the job runs twice, and now
// and then a run is killed part way. Every user of the host has a date that
// falls inside the season, so each must be reminded once, sent the expiry
// notice once and lowered once. The dates are fixed with libfaketime.
//
//   tolvane-bench-season --program build/tolvane [--users 1500] [--nights 100]
//                        [--seed 1] [--dir FOLDER] [--pack 1] [--full-nights N]
//                        [--remind 45,14,3]
//
// With --pack 1, the host deletes a user and packs its file between the two
// runs of every night run twice: everyone behind that record moves up one,
// and must still get each notice once. The deleted users are not counted.
//
// With --remind DAYS (as 45,14,3) the runs are given that option: each
// listed day's reminder must go out once per user, or be entered in the
// ledger as skipped where a later one went out in the same run.
//
// With --full-nights N, N nights from a third of the season on have a full
// disk: room for a message but not for a line in the ledger (the
// libtolvane-bench-fulldisk.so beside this program is preloaded).
//
// Prints what the season did and what the users got; exits 1 when a user
// went without a notice or a change, was lowered without a notice, or got
// more extra messages than there were killed runs (a killed run may have
// written one notice whose line in the ledger it could not write).
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "expiry/day_number.h"
#include "host/host_config.h"
#include "host/profile.h"
#include "host/user_record.h"
#include "mail/msg_writer.h"
#include "mail/notice_kind.h"
#include "rules/rule_table.h"
#include "run/ledger_format.h"

namespace {

using namespace tolvane;

constexpr const char* kFaketimeLibraries[] = {
    "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1",
    "/usr/lib/aarch64-linux-gnu/faketime/libfaketime.so.1",
    "/usr/lib/faketime/libfaketime.so.1",
};

struct Options {
  std::string program;
  std::string dir;
  int users = 1500;
  int nights = 100;
  unsigned seed = 1;
  bool pack = false;
  int full_nights = 0;
  std::string full_disk;  // the preload that fills the disk
  std::string remind;                   // --remind for the runs; "" for none
  std::vector<int> reminder_days{45};  // the days it lists
};

std::string user_name(int n) {
  char text[32];
  std::snprintf(text, sizeof text, "User %04d", n + 1);
  return text;
}

std::string host_date(const CalendarDate& d) {
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  return std::to_string(d.day) + " " + kMonths[d.month - 1] + " " +
         std::to_string(d.year % 100);
}

CalendarDate plus_days(CalendarDate d, int n) {
  while (n-- > 0) d = next_day(d);
  return d;
}

void write_file(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::uint8_t> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> message_names(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* d = ::opendir(folder.c_str())) {
    while (dirent* e = ::readdir(d)) {
      std::string name = e->d_name;
      if (name.size() > 4 && name.compare(name.size() - 4, 4, ".MSG") == 0) names.push_back(name);
    }
    ::closedir(d);
  }
  return names;
}

// The users' dates spread over the season, each late enough for its
// reminder day and early enough to pass before the last night.
void make_host(const Options& o, const CalendarDate& first) {
  ::mkdir(o.dir.c_str(), 0755);
  ::mkdir((o.dir + "/NETMAIL").c_str(), 0755);
  HostConfig config({}, kDosHost.config_block_size);
  config.set_user_file("USERS");
  config.set_netmail_path("NETMAIL/");
  config.set_sysop("Ole Brandt");
  config.set_system_name("Harbour Light");
  write_file(o.dir + "/CONFIG.DAT", {config.bytes().begin(), config.bytes().end()});
  RuleTable rules;
  rules.default_rules();
  rules.rule(4).new_level = 32;
  auto image = rules.image();
  write_file(o.dir + "/Tolvane.CFG", {image.begin(), image.end()});
  std::vector<std::uint8_t> users;
  const int spread = o.nights - 55;
  for (int n = 0; n < o.users; ++n) {
    UserRecord u;
    u.set_name(user_name(n));
    u.set_level(64);
    u.set_expiry_text(host_date(plus_days(first, 47 + n % spread)));
    users.insert(users.end(), u.bytes().begin(), u.bytes().end());
  }
  write_file(o.dir + "/USERS.BBS", users);
}

// One run on `date`; with `kill_at` > 0 it is killed once that many more
// notices exist (if it gets that far). True when it was killed.
bool run_night(const Options& o, const char* faketime, const CalendarDate& date, int kill_at,
               bool disk_full) {
  const std::size_t before = message_names(o.dir + "/NETMAIL").size();
  pid_t child = ::fork();
  if (child == 0) {
    if (::chdir(o.dir.c_str()) != 0) ::_exit(127);
    int log = ::open("season.log", O_WRONLY | O_CREAT | O_APPEND, 0644);
    ::dup2(log, 1);
    ::dup2(log, 2);
    char when[64];
    std::snprintf(when, sizeof when, "@%04d-%02d-%02d 03:00:00", date.year, date.month, date.day);
    ::setenv("FAKETIME", when, 1);
    const std::string preload = disk_full ? std::string(faketime) + " " + o.full_disk : faketime;
    ::setenv("LD_PRELOAD", preload.c_str(), 1);
    ::setenv("LC_ALL", "C", 1);
    // Every membership ends inside the season and nobody renews: late in
    // it, one night expires most of the users who still have a date, as
    // on a board whose memberships all end together.
    std::vector<const char*> args{o.program.c_str(), "--max-expiries", "100%"};
    if (!o.remind.empty()) {
      args.push_back("--remind");
      args.push_back(o.remind.c_str());
    }
    args.push_back(nullptr);
    ::execv(o.program.c_str(), const_cast<char* const*>(args.data()));
    ::_exit(127);
  }
  bool killed = false;
  for (;;) {
    int status = 0;
    if (::waitpid(child, &status, WNOHANG) == child) break;
    if (kill_at > 0 && message_names(o.dir + "/NETMAIL").size() >= before + kill_at) {
      ::kill(child, SIGKILL);
      ::waitpid(child, &status, 0);
      // libfaketime keeps a named semaphore and a shared memory file named
      // by the process id and removes them at exit; killed, the process
      // leaves them, and a later faketime process that gets the same id
      // fails to start.
      for (const char* name : {"/dev/shm/sem.faketime_sem_", "/dev/shm/faketime_shm_"})
        ::unlink((name + std::to_string(child)).c_str());
      killed = true;
      break;
    }
    ::usleep(200);
  }
  return killed;
}

// A message's kind, known by its subject: each kind's subject for every
// number of days a notice can tell (a reminder sent late says the days
// really left), with the level changed or staying. Read from the table of
// notice kinds, so that a new kind is counted without a change here.
std::optional<NoticeKind> kind_of_subject(const std::string& subject) {
  static const std::map<std::string, NoticeKind> kinds = [] {
    std::map<std::string, NoticeKind> by_subject;
    for (const NoticeKindRow& row : notice_kinds())
      for (int days = 0; days <= 365; ++days)  // --remind lists up to 365
        for (bool stays : {false, true})
          by_subject.emplace(row.subject(NoticeFacts({}, days, stays)), row.kind);
    return by_subject;
  }();
  auto found = kinds.find(subject);
  if (found == kinds.end()) return std::nullopt;
  return found->second;
}

// The messages one user got, by kind; `unknown` those whose subject names
// no kind.
struct Got {
  std::array<int, kNoticeKindCount> sent{};
  int unknown = 0;
  int of(NoticeKind kind) const { return sent[static_cast<std::size_t>(kind)]; }
};

std::map<std::string, Got> notices_by_user(const std::string& folder) {
  std::map<std::string, Got> got;
  for (const std::string& name : message_names(folder)) {
    std::vector<std::uint8_t> m = read_file(folder + "/" + name);
    if (m.size() < kMessageHeaderSize) continue;
    const std::optional<NoticeKind> kind =
        kind_of_subject(get_text(m, kSubjectOffset, kSubjectFieldSize));
    Got& g = got[get_text(m, kToNameOffset, kNameFieldSize)];
    if (kind)
      ++g.sent[static_cast<std::size_t>(*kind)];
    else
      ++g.unknown;
  }
  return got;
}

// The reminder lines of the ledger, by user: the days each has a line for,
// and how many of them were entered as skipped.
struct Entered {
  std::set<int> days;
  int skipped = 0;
};

std::map<std::string, Entered> reminders_entered(const std::string& ledger) {
  std::map<std::string, Entered> entered;
  std::ifstream in(ledger, std::ios::binary);
  for (std::string text; std::getline(in, text);) {
    const std::optional<LedgerLine> line = decode_line(text);
    if (!line || line->type != LedgerLine::Type::kNotice ||
        line->key.kind != NoticeKind::kReminder)
      continue;
    Entered& e = entered[line->key.name];
    e.days.insert(line->key.days);
    e.skipped += line->message_name == kSkippedMessage;
  }
  return entered;
}

// Users whose record is lowered though no expiry notice for them exists.
int lowered_without_notice(const Options& o) {
  std::map<std::string, Got> got = notices_by_user(o.dir + "/NETMAIL");
  std::vector<std::uint8_t> users = read_file(o.dir + "/USERS.BBS");
  int wrong = 0;
  for (std::size_t at = 0; at + kUserRecordSize <= users.size(); at += kUserRecordSize) {
    const UserRecord u(ConstBytes(users).subspan(at, kUserRecordSize));
    if (u.level() == 32 && got[u.name()].of(NoticeKind::kExpiry) == 0) ++wrong;
  }
  return wrong;
}

// As a host's pack does: one record taken out, the rest moved up.
void delete_and_pack(const Options& o, std::mt19937& random) {
  std::vector<std::uint8_t> users = read_file(o.dir + "/USERS.BBS");
  const std::size_t count = users.size() / kUserRecordSize;
  if (count < 2) return;
  const std::size_t gone = random() % count;
  users.erase(users.begin() + static_cast<long>(gone * kUserRecordSize),
              users.begin() + static_cast<long>((gone + 1) * kUserRecordSize));
  write_file(o.dir + "/USERS.BBS", users);
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string name = argv[i], value = argv[i + 1];
    if (name == "--program") o.program = value;
    else if (name == "--dir") o.dir = value;
    else if (name == "--users") o.users = std::atoi(value.c_str());
    else if (name == "--nights") o.nights = std::atoi(value.c_str());
    else if (name == "--seed") o.seed = static_cast<unsigned>(std::atoi(value.c_str()));
    else if (name == "--pack") o.pack = value == "1";
    else if (name == "--full-nights") o.full_nights = std::atoi(value.c_str());
    else if (name == "--remind") {
      o.remind = value;
      o.reminder_days.clear();
      for (std::size_t at = 0;; ++at) {
        o.reminder_days.push_back(std::atoi(value.c_str() + at));
        if ((at = value.find(',', at)) == std::string::npos) break;
      }
    }
  }
  if (o.program.empty() || o.nights < 70 || o.users < 1) {
    std::cerr << "usage: tolvane-bench-season --program TOLVANE [--users N] [--nights N >= 70] "
                 "[--seed N] [--dir FOLDER] [--pack 1] [--full-nights N] [--remind DAYS]\n";
    return 2;
  }
  const char* faketime = nullptr;
  for (const char* lib : kFaketimeLibraries)
    if (::access(lib, R_OK) == 0) faketime = lib;
  if (faketime == nullptr) {
    std::cerr << "tolvane-bench-season: libfaketime is not installed (apt-get install faketime)\n";
    return 2;
  }
  // The runs start in the host's folder: a relative path must not be taken
  // from there.
  if (char* real = ::realpath(o.program.c_str(), nullptr)) {
    o.program = real;
    std::free(real);
  }
  if (o.full_nights > 0) {
    const std::string self = argv[0];
    const std::size_t slash = self.rfind('/');
    o.full_disk = (slash == std::string::npos ? std::string(".") : self.substr(0, slash)) +
                  "/libtolvane-bench-fulldisk.so";
    char* real = ::realpath(o.full_disk.c_str(), nullptr);
    if (real == nullptr) {
      std::cerr << "tolvane-bench-season: " << o.full_disk << " is not built\n";
      return 2;
    }
    o.full_disk = real;
    std::free(real);
  }
  char temp[] = "/tmp/tolvane-season-XXXXXX";
  if (o.dir.empty()) o.dir = ::mkdtemp(temp);

  const CalendarDate first{1996, 3, 10};
  make_host(o, first);
  std::mt19937 random(o.seed);
  int runs = 0, skipped = 0, doubled = 0, killed = 0, early_lowered = 0, packed = 0;
  int full_runs = 0;
  const int first_full = o.nights / 3;
  // The nights with a run that came to its end: a reminder day followed by
  // none of them up to the date is passed over, rightly, as the date has
  // passed by the next run (three nights off before a 3-day reminder).
  std::vector<bool> done(static_cast<std::size_t>(o.nights), false);
  CalendarDate date = first;
  for (int night = 0; night < o.nights; ++night, date = next_day(date)) {
    const int roll = static_cast<int>(random() % 100);
    // The last night always runs, so that every date has passed and been
    // acted on by the end.
    if (roll < 12 && night + 1 < o.nights) {
      ++skipped;
      continue;
    }
    const int times = roll >= 88 ? 2 : 1;
    doubled += times - 1;
    const bool full = night >= first_full && night < first_full + o.full_nights;
    for (int t = 0; t < times; ++t) {
      if (t == 1 && o.pack) {
        delete_and_pack(o, random);
        ++packed;
      }
      const bool kill = random() % 100 < 4 && night + 1 < o.nights;
      ++runs;
      full_runs += full;
      if (run_night(o, faketime, date, kill ? 1 + static_cast<int>(random() % 20) : 0, full)) {
        ++killed;
        early_lowered += lowered_without_notice(o);
      } else if (!full) {
        done[static_cast<std::size_t>(night)] = true;
      }
    }
  }

  std::map<std::string, Got> got = notices_by_user(o.dir + "/NETMAIL");
  std::map<std::string, Entered> entered = reminders_entered(o.dir + "/TOLVANE.SNT");
  std::vector<std::uint8_t> users = read_file(o.dir + "/USERS.BBS");
  int unreminded = 0, unnotified = 0, unlowered = 0, extra = 0, messages = 0, skipped_all = 0;
  int missed_days = 0, passed_over = 0;
  const int spread = o.nights - 55;  // as make_host spreads the dates
  const int kept = static_cast<int>(users.size() / kUserRecordSize);
  for (int n = 0; n < kept; ++n) {
    const std::size_t at = static_cast<std::size_t>(n) * kUserRecordSize;
    const UserRecord u(ConstBytes(users).subspan(at, kUserRecordSize));
    const Got& g = got[u.name()];
    // Every listed day has its line in the ledger, sent or skipped, unless
    // no run came between its day and the date; a message for each sent.
    const Entered& e = entered[u.name()];
    const int reminders_due = static_cast<int>(e.days.size()) - e.skipped;
    skipped_all += e.skipped;
    unreminded += g.of(NoticeKind::kReminder) == 0 || g.of(NoticeKind::kReminder) < reminders_due;
    const int date_night = 47 + (std::atoi(u.name().c_str() + 5) - 1) % spread;
    for (int days : o.reminder_days) {
      if (e.days.count(days) != 0) continue;
      bool run_came = false;
      for (int night = std::max(0, date_night - days); night <= date_night; ++night)
        run_came = run_came || done[static_cast<std::size_t>(night)];
      ++(run_came ? missed_days : passed_over);
    }
    unnotified += g.of(NoticeKind::kExpiry) == 0;
    unlowered += u.level() != 32 || !u.expiry_empty();
    // Each kind once at the most, a reminder once per listed day not
    // skipped; a message of no kind is one too many.
    for (std::size_t k = 0; k < g.sent.size(); ++k) {
      const int allowed =
          static_cast<NoticeKind>(k) == NoticeKind::kReminder ? reminders_due : 1;
      extra += std::max(0, g.sent[k] - allowed);
      messages += g.sent[k];
    }
    extra += g.unknown;
    messages += g.unknown;
  }
  std::cout << "season: " << o.nights << " nights, " << o.users << " users, seed " << o.seed
            << "; " << runs << " runs, " << skipped << " nights skipped, " << doubled
            << " run twice, " << killed << " runs killed"
            << (o.pack ? ", " + std::to_string(packed) + " users deleted and the file packed" : "")
            << (o.full_nights > 0 ? ", " + std::to_string(full_runs) + " runs on " +
                                        std::to_string(o.full_nights) + " nights of a full disk"
                                  : std::string())
            << (o.remind.empty() ? std::string() : ", --remind " + o.remind) << "\n"
            << "messages: " << messages << " for "
            << (static_cast<int>(o.reminder_days.size()) + 1) * kept - skipped_all - passed_over
            << " notices due"
            << (o.remind.empty() ? std::string()
                                 : " (" + std::to_string(skipped_all) + " reminders skipped, " +
                                       std::to_string(passed_over) +
                                       " passed over: no run between the day and the date)")
            << ", " << extra
            << " extra (at most " << killed << " allowed, one per killed run)\n"
            << "never reminded: " << unreminded
            << (o.remind.empty() ? std::string()
                                 : "; reminder days missed: " + std::to_string(missed_days))
            << "; never sent the expiry notice: " << unnotified
            << "; not lowered: " << unlowered
            << "; lowered without a notice after a killed run: " << early_lowered << "\n"
            << "host folder: " << o.dir << "\n";
  const bool right = unreminded == 0 && missed_days == 0 && unnotified == 0 && unlowered == 0 &&
                     early_lowered == 0 && extra <= killed;
  std::cout << (right ? (o.remind.empty() ? "every user reminded once, notified once and lowered\n"
                                          : "every user reminded once on each listed day (or "
                                            "skipped), notified once and lowered\n")
                      : "FAILED: see the counts above\n");
  return right ? 0 : 1;
}
