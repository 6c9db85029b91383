#include "support/fixtures.h"

namespace tolvane::testing {

UserRecord user_record(const std::string& name, std::uint8_t level, const std::string& expiry,
                       FlagWord flags, Filler filler) {
  UserRecord u;
  for (std::size_t i = 0; i < kUserRecordSize; ++i)
    u.bytes()[i] = filler.patterned ? static_cast<std::uint8_t>(i * 7 + filler.seed) : 0;
  u.set_name(name);
  u.set_level(level);
  u.set_flags(flags);
  u.set_expiry_text(expiry);
  return u;
}

std::vector<UserRecord> numbered_users(std::size_t first, std::size_t count,
                                       const std::function<UserFields(std::size_t n)>& fields) {
  std::vector<UserRecord> users;
  for (std::size_t n = first; n < first + count; ++n) {
    const UserFields f = fields(n);
    users.push_back(user_record(numbered_user(n), f.level, f.expiry, f.flags, f.filler));
  }
  return users;
}

std::vector<std::uint8_t> numbered_user_file(const std::vector<UserFields>& users) {
  return user_file_of(
      numbered_users(1, users.size(), [&](std::size_t n) { return users[n - 1]; }));
}

std::vector<std::uint8_t> user_file_of(const std::vector<UserRecord>& users) {
  std::vector<std::uint8_t> bytes;
  for (const UserRecord& u : users) bytes.insert(bytes.end(), u.bytes().begin(), u.bytes().end());
  return bytes;
}

std::vector<std::uint8_t> host_config_bytes(const HostSetup& setup) {
  const HostConfig host = host_config(setup);  // the bytes live as long as it does
  const ConstBytes b = host.bytes();
  return {b.begin(), b.end()};
}

HostConfig host_config(const HostSetup& setup) {
  HostConfig host(std::vector<std::uint8_t>(setup.size, setup.filler), setup.size);
  host.set_user_file(setup.user_file);
  host.set_netmail_path(setup.netmail_path);
  host.set_sysop(setup.sysop);
  host.set_system_name(setup.system_name);
  host.set_address(setup.address);
  return host;
}

RuleTable lowering_rules(RuleFlags flags) {
  RuleTable rules;
  rules.default_rules();
  LevelRule& r = rules.rule(4);
  r.new_level = 32;
  if (flags == RuleFlags::kAOnNineOff) {
    set_rule_flag_state(r, 10, FlagState::kOn);   // "A"
    set_rule_flag_state(r, 9, FlagState::kOff);   // "9"
  }
  return rules;
}

std::vector<std::uint8_t> rule_file_of(const RuleTable& rules) {
  auto image = rules.image();
  return {image.begin(), image.end()};
}

}  // namespace tolvane::testing
