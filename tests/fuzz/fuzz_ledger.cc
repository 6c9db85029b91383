// Any bytes as TOLVANE.SNT: the reader takes them or says why not, never
// crashes, and what it takes it writes back in a form it reads again to
// the same text.
#include <cstdlib>
#include <string>
#include <string_view>

#include "run/sent_ledger.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tolvane;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  SentLedger ledger;
  bool torn = false;
  std::string err;
  if (!ledger.parse(text, &torn, &err)) {
    if (err.empty()) std::abort();
    return 0;
  }
  // Nothing known is a new ledger, never one with lines.
  if (ledger.is_new() && (torn || ledger.last_run())) std::abort();

  // Whatever was taken is matched without a fault, and written whole.
  ledger.start_walk({2026, 12, 17});
  NoticeKey key{NoticeKind::kReminder, 1, std::string(text.substr(0, 35)), "31 Jan 27"};
  ledger.sent_on(key, [](std::uint64_t record) { return record % 2 == 0; });
  ledger.saw_record(key.name, key.expiry);
  ledger.walk_complete();
  const std::string written = ledger.text("USERS.BBS", "1:2", false);
  SentLedger again;
  if (!again.parse(written, &torn, &err) || torn || again.is_new()) std::abort();
  if (again.text("USERS.BBS", "1:2", false) != written) std::abort();
  if (again.last_run().has_value() != ledger.last_run().has_value() ||
      (ledger.last_run() && iso_date(*again.last_run()) != iso_date(*ledger.last_run())))
    std::abort();
  // Pruning only ever takes lines away.
  if (ledger.text("USERS.BBS", "1:2", true).size() > written.size()) std::abort();
  return 0;
}
