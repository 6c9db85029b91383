#include "run/sysop_report.h"

#include <algorithm>
#include <utility>

#include "console/cp437.h"
#include "mail/notice_kind.h"
#include "mail/notice_template.h"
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

// The night's report to the sysop, once the users' notices are out. The
// night's first report lists all it did and left; a later run of the
// same night (the ledger has a report on it) reports only the notices it
// sent and the users it lowered, and sends none where it did neither. A
// report that cannot be written is said, and changes nothing else.
void send_sysop_report(NetmailWriter& writer, Ledger& ledger, const CalendarDate& night,
                       const HostConfig& host, const RunPlatform& p, Reporter& report,
                       Tally& tally) {
  const std::size_t earlier = ledger.count_on(NoticeKind::kReport, night);
  Tally::ReportLines lines = tally.report;
  if (earlier != 0) {
    lines.left.clear();
    lines.every_night.clear();
  }
  if (lines.sent.empty() && lines.lowered.empty() && lines.left.empty()) {
    report.event(earlier != 0 ? "no report to the sysop: nothing new since tonight's report"
                               : "no report to the sysop: nothing to say");
    return;
  }
  const std::string fts_night = template_date_text(night);
  const std::vector<std::string> parts =
      sysop_report_parts(lines, fts_night, earlier != 0, host, kReportPartLimit);
  const std::string sysop = host.sysop();
  const std::string shown = console_text(sysop, p.utf8_console);
  const NoticeKindRow& kind = notice_kind(NoticeKind::kReport);
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const ReportPart part{fts_night, parts[i], earlier != 0, static_cast<int>(i + 1),
                          static_cast<int>(parts.size())};
    NoticeFacts facts;
    facts.report = &part;
    std::string written, error;
    p.out << kind.console_line(shown, facts) << "\n";
    if (!send_notice(writer, NoticeKind::kReport, UserRecord(), host, facts, &written,
                     &error)) {
      report.needs_sysop("the report to the sysop was not written: " + error +
                          "; the users' notices are out all the same");
      p.out << "Not done: the report to " << shown << " was not written.\n";
      return;
    }
    ++tally.sent(NoticeKind::kReport);
    report.event(std::string(kind.noun) + " to " + log_text(sysop) + " written as " + written);
    const NoticeKey key{NoticeKind::kReport, earlier + i + 1, sysop, fts_night};
    if (!ledger.record(night, key, name_of(written), &error)) {
      report.needs_sysop(error + "; " + written +
                          " went out, but without its line a run later tonight sends the "
                          "report again");
      return;
    }
  }
}

}  // namespace tolvane
