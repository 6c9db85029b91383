#include "run/sysop_report.h"

#include <algorithm>
#include <utility>

#include "mail/notice_kind.h"
#include "mail/notice_text.h"

namespace tolvane {
namespace {

struct Section {
  const char* heading;
  const std::vector<std::string>* entries;
};

// The whole text of one message holding `lines`, as the table's row makes
// it.
std::string message_text(std::string_view lines, std::string_view night, bool rerun,
                         const HostConfig& host, int number, int count) {
  const ReportPart part{night, lines, rerun, number, count};
  NoticeFacts facts;
  facts.report = &part;
  return notice_kind(NoticeKind::kReport).text(UserRecord(), host, facts);
}

}  // namespace

std::size_t text_bytes_on_disk(std::string_view text) {
  return text.size() + static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
}

std::vector<std::string> sysop_report_parts(const Tally::ReportLines& lines,
                                            std::string_view night, bool rerun,
                                            const HostConfig& host, std::size_t limit) {
  const Section sections[] = {
      {"Notices sent:", &lines.sent},
      {"Users lowered:", &lines.lowered},
      {"Left for the next run:", &lines.left},
      {"Left alone every night until the record is mended:", &lines.every_night},
  };
  std::string whole;
  for (const Section& section : sections) {
    if (section.entries->empty()) continue;
    if (!whole.empty()) whole += "\n";
    whole += std::string(section.heading) + "\n";
    for (const std::string& entry : *section.entries) whole += "  " + entry + "\n";
  }
  if (text_bytes_on_disk(message_text(whole, night, rerun, host, 1, 1)) <= limit) return {whole};

  // Each part's own lines around its entries take at most this much: the
  // widest part numbers a report can have.
  const std::size_t around = text_bytes_on_disk(message_text("", night, rerun, host, 9999, 9999));
  const std::size_t room = limit > around + 256 ? limit - around : 256;
  std::vector<std::string> parts(1);
  std::size_t used = 0;
  auto fits = [&](std::size_t cost) { return used + cost <= room; };
  auto put = [&](const std::string& line) {
    parts.back() += line + "\n";
    used += line.size() + 2;  // its line end as CR LF
  };
  auto next_part = [&] {
    parts.emplace_back();
    used = 0;
  };
  for (const Section& section : sections) {
    if (section.entries->empty()) continue;
    const std::string heading = section.heading;
    const std::string continued = heading.substr(0, heading.size() - 1) + " (continued):";
    // No entry the run writes comes near a part's size; one that did would
    // be cut rather than stop the report.
    auto entry_line = [&](const std::string& entry) {
      std::string line = "  " + entry;
      if (line.size() + continued.size() + 4 > room) line.resize(room - continued.size() - 4);
      return line;
    };
    // A heading is never the last line of a part.
    const std::string first = entry_line(section.entries->front());
    if (used != 0) {
      if (fits(2 + heading.size() + 2 + first.size() + 2))
        put("");
      else
        next_part();
    }
    put(heading);
    for (const std::string& entry : *section.entries) {
      const std::string line = entry_line(entry);
      if (!fits(line.size() + 2)) {
        next_part();
        put(continued);
      }
      put(line);
    }
  }
  return parts;
}

}  // namespace tolvane
