// The level rules: for each of the eleven access levels, the level a user
// falls to when the registration expires and what happens to each flag.
//
// The rule file Tolvane.CFG is the eleven 16-byte rule images, rule 1 first,
// 176 bytes, no header. One rule image:
//
// OFFSET  SIZE  FIELD      DESCRIPTION
//      0     2  old_level  level the rule applies to, signed 16-bit
//      2     2  new_level  level given at expiry; only its low 8 bits reach a user
//      4     4  on_mask    FlagWord: set bit turns the flag on, clear bit off
//      8     4  keep_mask  FlagWord: set bit leaves the flag alone (wins over on_mask)
//     12     4  reserved   kept as read; zero in a default rule
//
// Flag letter k ("0".."9" are 0..9, "A".."V" are 10..31) is bit 31 - k.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "console/file_system.h"
#include "host/user_record.h"

namespace tolvane {

inline constexpr int kRuleCount = 11;
inline constexpr std::size_t kRuleRecordSize = 16;
inline constexpr std::size_t kRuleFileSize = kRuleCount * kRuleRecordSize;
inline constexpr const char* kRuleFileName = "Tolvane.CFG";
inline constexpr int kFlagCount = 32;
static_assert(kRuleFileSize == 176);

struct LevelRule {
  std::int16_t old_level = 0;
  std::int16_t new_level = 0;
  FlagWord on_mask = 0;
  FlagWord keep_mask = 0;
  std::array<std::uint8_t, 4> reserved{};
};

enum class FlagState : int { kOff = 0, kOn = 1, kKeep = 2 };

// The table, numbered 1 to 11 as in the file, on the editor's rows and in
// every lookup. All zero until it is loaded or built from defaults.
class RuleTable {
 public:
  LevelRule& rule(int number) { return rules_.at(static_cast<std::size_t>(number - 1)); }
  const LevelRule& rule(int number) const {
    return rules_.at(static_cast<std::size_t>(number - 1));
  }

  // Every level stays, every flag is left alone: the table changes nothing.
  void default_rules();

  // The file image of the table.
  std::array<std::uint8_t, kRuleFileSize> image() const;
  // Lays the bytes of a rule file over the table from its start. A short
  // file fills what it has and leaves the rest as it was; bytes past 176 are
  // ignored.
  void load_image(ConstBytes file_bytes);

  // Mends a table loaded from a rule file of only `bytes_read` bytes with
  // the defaults a new file gets: every rule the file lacks becomes its
  // default rule, and a rule cut off in the middle keeps the whole levels it
  // has and takes the default's masks. Zeros in their place would turn
  // every flag off and give levels of 0.
  void fill_from_defaults(std::size_t bytes_read);

  // The number of the first rule whose old_level equals `level`, taken as
  // 0 to 255; rule order is the only tie-break.
  std::optional<int> find_rule(std::uint8_t level) const;

 private:
  std::array<LevelRule, kRuleCount> rules_{};
};

// The plain name of one of the eleven access levels, or "" for any other.
std::string_view level_name(int level);

// A level as the log and the list show it: "64 Normal"; the number alone
// where the level has no name.
std::string level_text(int level);

FlagState rule_flag_state(const LevelRule& rule, int letter);
// Sets the masks so that flag `letter` reads as `state`. Moving to kKeep
// leaves the on_mask bit as it was; nothing else in either mask changes.
void set_rule_flag_state(LevelRule& rule, int letter, FlagState state);
// The flags a rule makes of a user's flags at expiry.
FlagWord apply_rule_flags(const LevelRule& rule, FlagWord flags);

// The rule file in the current folder, named as DOS names it: Tolvane.CFG
// in any letter case (TOLVANE.CFG as the host's tools leave it); the name as
// written when there is none yet. Fails when several names differ only in
// letter case and none is Tolvane.CFG exactly. `warning`: as for
// find_ignoring_case.
bool find_rule_file(FileSystem& files, std::string* name, std::string* err,
                    std::string* warning = nullptr);

// The rule file `name` (as find_rule_file gives it) laid over `table`.
// `bytes_read`, when given, is set to how many bytes the file gave (176 at
// most); a short file leaves the rest of the table as it was.
bool load_rules(FileSystem& files, const std::string& name, RuleTable* table, std::string* err,
                std::size_t* bytes_read = nullptr);
// Writes all 176 bytes over the rule file `name` in place, under the name
// the file already has, so its owner, mode and links stay; a failed save
// leaves the old table whole.
bool save_rules(FileSystem& files, const std::string& name, const RuleTable& table,
                std::string* err);

}  // namespace tolvane
