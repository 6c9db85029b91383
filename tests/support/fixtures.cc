#include "support/fixtures.h"

namespace tolvane::testing {

UserRecord user_record(const std::string& name, std::uint8_t level, const std::string& expiry,
                       FlagWord flags, Filler filler) {
  UserRecord u;
  for (std::size_t i = 0; i < kUserRecordSize; ++i)
    u.bytes()[i] = filler.patterned ? static_cast<std::uint8_t>(i * 7 + filler.seed) : 0;
  put_text(u.bytes(), kNameOffset, kNameChars + 1, name);
  u.set_level(level);
  u.set_flags(flags);
  put_text(u.bytes(), kExpiryOffset, kExpiryChars + 1, expiry);
  return u;
}

std::vector<std::uint8_t> user_file_of(const std::vector<UserRecord>& users) {
  std::vector<std::uint8_t> bytes;
  for (const UserRecord& u : users) bytes.insert(bytes.end(), u.bytes().begin(), u.bytes().end());
  return bytes;
}

std::vector<std::uint8_t> host_config_bytes(const HostSetup& setup) {
  std::vector<std::uint8_t> b(setup.size, setup.filler);
  put_text(b, kUserFileOffset, kUserFileWidth, setup.user_file);
  put_text(b, kNetmailPathOffset, kNetmailPathWidth, setup.netmail_path);
  put_text(b, kSysopOffset, kSysopWidth, setup.sysop);
  put_text(b, kSystemNameOffset, kSystemNameWidth, setup.system_name);
  put_u16le(b, kAddressOffset, setup.address.zone);
  put_u16le(b, kAddressOffset + 2, setup.address.net);
  put_u16le(b, kAddressOffset + 4, setup.address.node);
  put_u16le(b, kAddressOffset + 6, setup.address.point);
  return b;
}

HostConfig host_config(const HostSetup& setup) {
  return HostConfig(host_config_bytes(setup), setup.size);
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
