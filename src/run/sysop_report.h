// The night's report to the sysop (--report-to-sysop), as the lines of its
// messages: what the night did and left, under a heading for each part of
// it, split into messages only where one would be too long for the mail
// software that carries it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "host/host_config.h"
#include "mail/msg_writer.h"
#include "run/batch_run.h"
#include "run/ledger.h"
#include "run/reporter.h"
#include "run/night.h"

namespace tolvane {

// FTS-0001 sets no length, but mail software of the host's time often
// stops at 64 KiB: a message's text (its line ends as CR LF, and its NUL)
// stays within this, and a longer report goes out in parts.
inline constexpr std::size_t kReportPartLimit = 60 * 1024;

// The bytes a message text takes on the disk: each line feed as CR LF,
// and the NUL.
std::size_t text_bytes_on_disk(std::string_view text);

// The lines of each message of the report: one where the whole report's
// text fits in `limit` bytes on the disk, else as many as it takes, each
// within it. A section that goes on in the next part starts there with its
// heading and "(continued)". `night` is "17 Dec 26".
std::vector<std::string> sysop_report_parts(const Tally::ReportLines& lines,
                                            std::string_view night, bool rerun,
                                            const HostConfig& host, std::size_t limit);

// Sends the night's report, once the users' notices are out, and enters it
// in the ledger. The night's first report lists all it did and left; a later
// run of the same night reports only the notices it sent and the users it
// lowered, and sends none where it did neither. A report that cannot be
// written is said, and changes nothing else.
void send_sysop_report(NetmailWriter& writer, Ledger& ledger, const CalendarDate& night,
                       const HostConfig& host, const RunPlatform& p, Reporter& report,
                       Tally& tally);

}  // namespace tolvane
