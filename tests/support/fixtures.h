// The host every test builds: its user records, its configuration block, its
// rule table and what the batch run prints first. The unit tests put these
// on the in-memory file system, the end-to-end tests into a folder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "host/host_config.h"
#include "host/profile.h"
#include "host/user_record.h"
#include "rules/rule_table.h"

namespace tolvane::testing {

// The two lines every batch run prints first.
inline const std::string kBanner =
    "Vostrel Tolvane version 1.00\n"
    "Registration expiry for Vostrel systems. Freeware by the Tolvane developers.\n";

// Flag "9" alone, which lowering_rules() turns off.
inline constexpr FlagWord kFlag9 = 1u << 22;

// What a user record holds outside the fields user_record() writes.
struct Filler {
  // False: zeros, as the host leaves a record it made. True: a pattern that
  // differs from byte to byte and, by `seed`, from record to record, for
  // tests that must see a run write a byte it does not own, or one record
  // over another.
  bool patterned = false;
  int seed = 0;
};
inline constexpr Filler kZeros{};
constexpr Filler patterned(int seed = 0) { return {true, seed}; }

// A user record with the name, level, expiry date and flags the host keeps
// in it.
UserRecord user_record(const std::string& name = "Kara Vell", std::uint8_t level = 64,
                       const std::string& expiry = "14 Jun 96", FlagWord flags = 0,
                       Filler filler = kZeros);
// "User 7": the name the tests give a user known only by a number.
inline std::string numbered_user(std::size_t n) { return "User " + std::to_string(n); }
// What user_record() writes into a record besides the name.
struct UserFields {
  std::uint8_t level = 64;
  std::string expiry = "14 Jun 96";
  FlagWord flags = 0;
  Filler filler = kZeros;
};
// `count` users known by number, numbered_user(first) the first of them:
// user n as `fields(n)` gives it.
std::vector<UserRecord> numbered_users(std::size_t first, std::size_t count,
                                       const std::function<UserFields(std::size_t n)>& fields);
// The user file of User 1, User 2, ...: one for each entry, in order.
std::vector<std::uint8_t> numbered_user_file(const std::vector<UserFields>& users);
// The user file holding `users`, in order.
std::vector<std::uint8_t> user_file_of(const std::vector<UserRecord>& users);

// A host configuration block: Ole Brandt's "Harbour Light" at 2:10/266.0,
// its users in USERS.BBS, its netmail in net/, of the DOS host's size.
struct HostSetup {
  std::string user_file = "USERS";
  std::string netmail_path = "net/";
  std::size_t size = kDosHost.config_block_size;
  std::string sysop = "Ole Brandt";
  std::string system_name = "Harbour Light";
  NetAddress address{2, 10, 266, 0};
  // The bytes of the block that no field covers. The host writes zeros;
  // the reader's own tests fill them so that a field read one byte too far
  // shows.
  std::uint8_t filler = 0;
};
std::vector<std::uint8_t> host_config_bytes(const HostSetup& setup = {});
// The same block as the run reads it.
HostConfig host_config(const HostSetup& setup = {});

// Rule 4 lowers level 64 to 32; every other rule keeps the level and the
// flags. With kAOnNineOff rule 4 also turns flag "A" on and flag "9" off,
// for tests that follow the flags through the run; with kKept it keeps
// them, for tests that show a rule's default masks leave every flag alone.
enum class RuleFlags { kKept, kAOnNineOff };
RuleTable lowering_rules(RuleFlags flags = RuleFlags::kAOnNineOff);
// The 176 bytes of a rule file holding `rules`.
std::vector<std::uint8_t> rule_file_of(const RuleTable& rules);

}  // namespace tolvane::testing
