// Any bytes as a sysop's notice template: the reader takes them or refuses
// them naming a line, and what it takes can never put a control byte (a
// ^A kludge, a stray CR) into a message, nor a subject or text longer than
// the message holds, whatever the host's names are.
#include <cstdlib>
#include <string>
#include <string_view>

#include "mail/notice_template.h"

namespace {

bool control(char c) {
  const auto b = static_cast<unsigned char>(c);
  return b < 32 || b == 127;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tolvane;
  if (size == 0) return 0;
  // The first byte picks the file: a reminder takes @DAYS@, an expiry
  // notice does not.
  const bool days_allowed = (data[0] & 1) != 0;
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::string err;
  const std::optional<NoticeTemplate> read = read_template(bytes, days_allowed, &err);
  if (!read) {
    if (err.rfind("line ", 0) != 0) std::abort();
    return 0;
  }
  if (read->subject.empty()) std::abort();
  for (char c : read->subject)
    if (control(c)) std::abort();
  for (char c : read->text)
    if (c != '\n' && control(c)) std::abort();

  // At the widest values the message still holds it: the subject its 71
  // characters, the text 4096 with each line end as CR LF.
  const TemplateValues widest = widest_template_values();
  if (fill_template(read->subject, widest).size() > kTemplateSubjectLimit) std::abort();
  const std::string text = fill_template(read->text, widest);
  std::size_t written = text.size();
  for (char c : text) written += c == '\n' ? 1 : 0;
  if (written > kTemplateTextLimit) std::abort();
  return 0;
}
