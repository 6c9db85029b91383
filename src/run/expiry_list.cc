#include "run/expiry_list.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <ostream>

#include "console/cp437.h"
#include "rules/rule_table.h"
#include "run/ledger_format.h"

namespace tolvane {
namespace {

// The ledger's night ("2026-12-17") as the list's other dates are written;
// anything else as the ledger gives it.
std::string ledger_night(const std::string& text) {
  const std::optional<CalendarDate> date = parse_iso_date(text);
  return date ? date_text(*date) : text;
}

std::string when(const PreviewEvent& e) {
  return e.tonight ? " tonight" : " on " + date_text(e.night);
}

// A field of a CSV row, quoted where it must be.
std::string csv_field(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  return quoted + "\"";
}

constexpr std::array<const char*, 6> kHeadings = {"Record", "Name", "Level",
                                                  "Expiry", "Days", "Next"};

// A row's cells as the table and the CSV write them, names and dates still
// in code page 437.
std::array<std::string, 6> cells(const ListRow& row) {
  return {std::to_string(row.record), row.name,
          level_text(row.level),      row.expiry,
          row.days_left ? std::to_string(*row.days_left) : std::string(),
          row.next};
}

}  // namespace

std::string next_text(const PreviewEvent& e) {
  const Decision& d = e.decision;
  if (e.sent_on) return "already notified on " + ledger_night(*e.sent_on);
  switch (d.due) {
    case Due::kReminder:
    case Due::kExpiry:
      return e.noun + when(e);
    case Due::kNotADate:
      return "left alone: not a date";
    case Due::kNoRule:
      return "left alone: no rule for level " + std::to_string(d.level);
    case Due::kNothing:
      break;
  }
  return std::string();
}

void ExpiryList::event(const PreviewEvent& e) {
  if (first_.contains(e.record) && (e.sent_on || !notified_only_.contains(e.record))) return;
  if (e.sent_on)
    notified_only_.insert(e.record);
  else
    notified_only_.erase(e.record);
  ListRow row;
  row.record = e.record;
  row.name = e.name;
  row.level = e.decision.level;
  row.expiry = e.expiry;
  if (e.decision.due != Due::kNotADate)
    row.days_left = static_cast<long long>(e.decision.expiry) - static_cast<long long>(e.first_day);
  row.next = next_text(e);
  first_.insert_or_assign(e.record, std::move(row));
}

std::vector<ListRow> ExpiryList::rows() const {
  std::vector<ListRow> rows;
  for (const auto& [number, row] : first_) rows.push_back(row);
  std::stable_sort(rows.begin(), rows.end(), [](const ListRow& a, const ListRow& b) {
    if (a.days_left.has_value() != b.days_left.has_value()) return a.days_left.has_value();
    return a.days_left.value_or(0) < b.days_left.value_or(0);
  });
  return rows;
}

std::string list_table(const std::vector<ListRow>& rows, bool utf8_console) {
  std::array<std::size_t, 6> width{};
  for (std::size_t c = 0; c < width.size(); ++c) width[c] = std::string(kHeadings[c]).size();
  std::vector<std::array<std::string, 6>> all;
  for (const ListRow& row : rows) {
    all.push_back(cells(row));
    // A code page 437 byte is one character on the screen.
    for (std::size_t c = 0; c < width.size(); ++c) width[c] = std::max(width[c], all.back()[c].size());
  }
  auto line = [&](const std::array<std::string, 6>& cell, bool heading) {
    std::string text;
    for (std::size_t c = 0; c < cell.size(); ++c) {
      const std::string pad(width[c] - cell[c].size(), ' ');
      const bool right = c == 0 || c == 4;  // the numbers
      const bool host_text = !heading && (c == 1 || c == 3);
      const std::string shown = host_text ? console_text(cell[c], utf8_console) : cell[c];
      if (c != 0) text += "  ";
      if (c == cell.size() - 1)
        text += shown;  // nothing after the last column
      else
        text += right ? pad + shown : shown + pad;
    }
    return text + "\n";
  };
  std::array<std::string, 6> heading;
  for (std::size_t c = 0; c < heading.size(); ++c) heading[c] = kHeadings[c];
  std::string table = line(heading, true);
  for (const auto& cell : all) table += line(cell, false);
  return table;
}

std::string list_csv(const std::vector<ListRow>& rows) {
  std::string csv = "record,name,level,expiry,days_left,next\r\n";
  for (const ListRow& row : rows) {
    std::array<std::string, 6> cell = cells(row);
    cell[1] = cp437_to_utf8(cell[1]);
    cell[3] = cp437_to_utf8(cell[3]);
    for (std::size_t c = 0; c < cell.size(); ++c)
      csv += (c == 0 ? "" : ",") + csv_field(cell[c]);
    csv += "\r\n";
  }
  return csv;
}

// Who runs out when: the preview's nights, each user at the first night
// that does something for the user, as a table or as CSV.
void show_list(const NightSetup& setup, const CalendarDate& first_night, int nights, int catch_up,
               bool csv, Tally* tally) {
  std::ostream& out = setup.platform.out;
  ExpiryList list;
  walk_preview(setup, first_night, nights, catch_up, list, tally);
  const std::vector<ListRow> rows = list.rows();
  if (csv) {
    out << list_csv(rows);
    return;
  }
  out << "\nWho runs out when, the " << count_of(nights, "night") << " from "
      << date_text(first_night) << " (nothing is written):\n";
  if (rows.empty())
    out << "Nobody: no user has anything due in these nights.\n";
  else
    out << list_table(rows, setup.platform.utf8_console);
  out << count_of(tally->users, "user") << " read, " << rows.size() << " listed.\n";
}

}  // namespace tolvane
