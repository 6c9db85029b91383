// Who runs out when: every user the next nights do something for, or leave
// alone, with what happens to the user next. Made from the preview's events
// alone, so that the list and the preview cannot tell two stories; shown as
// a table on the console or as CSV for the sysop's own tools.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "run/night.h"

namespace tolvane {

struct ListRow {
  std::uint64_t record = 0;
  std::string name;    // as the record holds them (code page 437)
  int level = 0;
  std::string expiry;
  std::optional<long long> days_left;  // from the first night; none for a text that is no date
  std::string next;    // "reminder on 22 Dec 2026", "expiry notice tonight", ...
};

// Takes the first event of each record that does something: what happens to
// that user next. A notice the ledger already holds says so only where the
// nights listed bring nothing after it (a later reminder day, the expiry).
class ExpiryList final : public PreviewSink {
 public:
  void event(const PreviewEvent& e) override;
  // Soonest date first (passed dates before all), then by record; texts
  // that are not dates last.
  std::vector<ListRow> rows() const;

 private:
  std::map<std::uint64_t, ListRow> first_;
  // Records whose row so far says only what was sent before.
  std::set<std::uint64_t> notified_only_;
};

// What happens next, in words, for one event.
std::string next_text(const PreviewEvent& e);

// The console's table, one line per row under a heading line, each column as
// wide as its widest cell; names and dates shown as console_text shows them.
std::string list_table(const std::vector<ListRow>& rows, bool utf8_console);

// The same rows as CSV (RFC 4180): a header row, lines ending in CR LF, a
// field in double quotes where it holds a comma, a quote or a line end;
// names and dates in UTF-8.
std::string list_csv(const std::vector<ListRow>& rows);

// tolvane --list: the preview's `nights` from `first_night` as the list, on
// the console, or with `csv` as CSV alone on standard output.
void show_list(const NightSetup& setup, const CalendarDate& first_night, int nights, int catch_up,
               bool csv, Tally* tally);

}  // namespace tolvane
