/*
 * Converts the level rules between the 176-byte file image and the table in memory, and works out
 * what a rule does to a level or a flag. Loading runs from load_rules through load_image, and
 * saving from save_rules through image, so both directions share one set of field offsets. A short
 * file is not mended while loading: the caller gets the byte count and can pass it to
 * fill_from_defaults afterwards. The flag functions share the two masks, with keep_mask deciding
 * first.
 */
#include "rules/rule_table.h"

#include <algorithm>
#include <vector>

namespace tolvane {
namespace {

constexpr std::array<std::string_view, kRuleCount> kLevelNames = {
    "Twit",    "Disgrace", "Limited", "Normal", "Worthy",    "Privel",
    "Favored", "Extra",    "Clerk",   "AsstSysop", "Sysop"};

// Letter 0 gives 0x80000000, 10 ("A") 0x00200000 and 31 gives 1; the letter must lie in 0 to 31
// for the shift to be valid.
FlagWord letter_bit(int letter) { return FlagWord{1} << (31 - letter); }

}  // namespace

void RuleTable::default_rules() {
  for (int i = 1; i <= kRuleCount; ++i) {
    LevelRule& r = rule(i);
    r.old_level = static_cast<std::int16_t>(16 * i);
    r.new_level = static_cast<std::int16_t>(16 * i);
    r.on_mask = 0;
    r.keep_mask = 0xFFFFFFFFu;
    r.reserved = {};
  }
}

void RuleTable::fill_from_defaults(std::size_t bytes_read) {
  RuleTable defaults;
  defaults.default_rules();
  for (int i = 1; i <= kRuleCount; ++i) {
    const std::size_t start = static_cast<std::size_t>(i - 1) * kRuleRecordSize;
    // The comparison keeps the unsigned subtraction from wrapping for rules past the end. With 37
    // bytes read, rules 1 and 2 are whole, rule 3 has 5 bytes and keeps both levels, and rules 4
    // to 11 have 0.
    const std::size_t have = bytes_read > start ? bytes_read - start : 0;
    if (have >= kRuleRecordSize) continue;
    LevelRule& r = rule(i);
    const LevelRule& d = defaults.rule(i);
    if (have < 2) r.old_level = d.old_level;
    if (have < 4) r.new_level = d.new_level;
    // The masks are replaced as a pair, even when on_mask was read whole, because its bits mean
    // nothing without the matching keep_mask.
    if (have < 12) {
      r.on_mask = d.on_mask;
      r.keep_mask = d.keep_mask;
    }
    for (std::size_t b = std::max<std::size_t>(have, 12); b < kRuleRecordSize; ++b)
      r.reserved[b - 12] = d.reserved[b - 12];
  }
}

std::array<std::uint8_t, kRuleFileSize> RuleTable::image() const {
  std::array<std::uint8_t, kRuleFileSize> bytes{};
  Bytes out(bytes);
  for (std::size_t i = 0; i < rules_.size(); ++i) {
    const LevelRule& r = rules_[i];
    std::size_t at = i * kRuleRecordSize;
    put_u16le(out, at, static_cast<std::uint16_t>(r.old_level));
    put_u16le(out, at + 2, static_cast<std::uint16_t>(r.new_level));
    put_u32le(out, at + 4, r.on_mask);
    put_u32le(out, at + 8, r.keep_mask);
    std::copy(r.reserved.begin(), r.reserved.end(), bytes.begin() + at + 12);
  }
  return bytes;
}

void RuleTable::load_image(ConstBytes file_bytes) {
  // Starting from the table's own image is what lets a short file leave the later fields
  // unchanged.
  std::array<std::uint8_t, kRuleFileSize> bytes = image();
  std::copy_n(file_bytes.begin(), std::min(file_bytes.size(), kRuleFileSize), bytes.begin());
  ConstBytes in(bytes);
  for (std::size_t i = 0; i < rules_.size(); ++i) {
    LevelRule& r = rules_[i];
    std::size_t at = i * kRuleRecordSize;
    r.old_level = get_i16le(in, at);
    r.new_level = get_i16le(in, at + 2);
    r.on_mask = get_u32le(in, at + 4);
    r.keep_mask = get_u32le(in, at + 8);
    std::copy_n(bytes.begin() + at + 12, 4, r.reserved.begin());
  }
}

std::optional<int> RuleTable::find_rule(std::uint8_t level) const {
  // The comparison is made as int, so an old_level of 272 does not match level 16.
  for (int i = 1; i <= kRuleCount; ++i)
    if (rule(i).old_level == static_cast<int>(level)) return i;
  return std::nullopt;
}

std::string_view level_name(int level) {
  if (level < 16 || level > 176 || level % 16 != 0) return {};
  // The check above keeps the index within 0 to 10; level 64 gives index 3, "Normal".
  return kLevelNames[static_cast<std::size_t>(level / 16 - 1)];
}

std::string level_text(int level) {
  const std::string_view name = level_name(level);
  return std::to_string(level) + (name.empty() ? "" : " " + std::string(name));
}

FlagState rule_flag_state(const LevelRule& rule, int letter) {
  // keep_mask is tested first because a kept flag may still have its on_mask bit set.
  if (rule.keep_mask & letter_bit(letter)) return FlagState::kKeep;
  return (rule.on_mask & letter_bit(letter)) ? FlagState::kOn : FlagState::kOff;
}

void set_rule_flag_state(LevelRule& rule, int letter, FlagState state) {
  FlagWord bit = letter_bit(letter);
  switch (state) {
    case FlagState::kOff:
      rule.on_mask &= ~bit;
      rule.keep_mask &= ~bit;
      break;
    case FlagState::kOn:
      rule.on_mask |= bit;
      rule.keep_mask &= ~bit;
      break;
    case FlagState::kKeep:
      rule.keep_mask |= bit;
      break;
  }
}

FlagWord apply_rule_flags(const LevelRule& rule, FlagWord flags) {
  // With flags 1100, keep_mask 1010 and on_mask 0111, the kept part is 1000 and the forced part
  // 0101, giving 1101.
  return (flags & rule.keep_mask) | (rule.on_mask & ~rule.keep_mask);
}

bool find_rule_file(FileSystem& files, std::string* name, std::string* err,
                    std::string* warning) {
  Result<std::string> found = find_ignoring_case(files, kRuleFileName, warning);
  if (!found.ok()) {
    *err = found.message();
    return false;
  }
  *name = std::move(*found);
  return true;
}

bool load_rules(FileSystem& files, const std::string& name, RuleTable* table, std::string* err,
                std::size_t* bytes_read) {
  Result<std::vector<std::uint8_t>> bytes = files.read_prefix(name, kRuleFileSize);
  if (!bytes.ok()) {
    *err = bytes.message();
    return false;
  }
  table->load_image(*bytes);
  if (bytes_read != nullptr) *bytes_read = std::min(bytes->size(), kRuleFileSize);
  return true;
}

bool save_rules(FileSystem& files, const std::string& name, const RuleTable& table,
                std::string* err) {
  auto bytes = table.image();
  Status written = files.write_in_place(name, bytes);
  *err = written.message();
  return written.ok();
}

}  // namespace tolvane
