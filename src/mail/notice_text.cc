#include "mail/notice_text.h"

#include <algorithm>
#include <vector>

#include "console/cp437.h"
#include "host/profile.h"

namespace tolvane {
namespace {

// A host text as it may stand in a message. A CR or LF in a user's name
// would start a new line in the body, and a ^A after it a kludge line that
// mail software obeys; control bytes go out as "?", so every notice keeps
// its own eight line ends.
std::string sanitized_for_message(std::string text) {
  return controls_as_question_marks(std::move(text));
}

}  // namespace

std::string days_text(int days) { return std::to_string(days) + (days == 1 ? " day" : " days"); }

std::string reminder_subject(int days_left) {
  return days_text(days_left) + " before registration expires";
}

std::string reminder_text(const UserRecord& user, const HostConfig& host,
                          const NoticeFacts& facts) {
  return "Hello " + sanitized_for_message(user.name()) +
         ".\n\nJust a quick reminder that your registration is about to expire in " +
         days_text(facts.days_left) + " from now. After " +
         sanitized_for_message(user.expiry_text()) + " your level will automatically be set to '" +
         std::string(facts.level_name) + "', unless you re-register yourself on " +
         sanitized_for_message(host.system_name()) + ".\n\nKind regards,\n" +
         sanitized_for_message(host.sysop()) + "\n\n--- Tolvane " + kVersionText + "\n";
}

std::string expiry_notice_text(const UserRecord& user, const HostConfig& host,
                               const NoticeFacts& facts) {
  return "Hello " + sanitized_for_message(user.name()) + ".\n\nYour registration on " +
         sanitized_for_message(host.system_name()) +
         (facts.level_stays ? " has expired. Your level stays '"
                            : " has expired. Therefore your level has been changed to '") +
         std::string(facts.level_name) + "'.\n\nKind regards,\n" +
         sanitized_for_message(host.sysop()) + "\n\n--- Tolvane " + kVersionText + "\n";
}

std::string report_subject(const NoticeFacts& facts) {
  const ReportPart* part = facts.report;
  std::string subject = kReportSubject + std::string(part ? part->night : "");
  if (part && part->count > 1)
    subject += " (" + std::to_string(part->number) + "/" + std::to_string(part->count) + ")";
  return subject;
}

// The lines are the run's, already fit for a message; the system's name
// is the host's.
std::string sysop_report_text(const UserRecord&, const HostConfig& host,
                              const NoticeFacts& facts) {
  const ReportPart* part = facts.report;
  if (part == nullptr) return {};
  return "Tolvane's report on the night of " + std::string(part->night) + " for " +
         sanitized_for_message(host.system_name()) +
         (part->count > 1 ? ", part " + std::to_string(part->number) + " of " +
                                std::to_string(part->count)
                          : std::string()) +
         (part->rerun ? ": what a later run did after the night's first report.\n\n"
                      : ".\n\n") +
         std::string(part->lines) + "\n--- Tolvane " + kVersionText + "\n";
}

TemplateValues template_values(const UserRecord& user, const HostConfig& host,
                               const NoticeFacts& facts, const CalendarDate& tonight) {
  return TemplateValues{sanitized_for_message(user.name()),
                        sanitized_for_message(user.expiry_text()),
                        std::to_string(facts.days_left),
                        sanitized_for_message(std::string(facts.level_name)),
                        sanitized_for_message(host.sysop()),
                        sanitized_for_message(host.system_name()),
                        template_date_text(tonight)};
}

NoticeMessage compose_notice(NoticeKind kind, const UserRecord& user, const HostConfig& host,
                             const NoticeFacts& facts) {
  const NoticeKindRow& row = notice_kind(kind);
  const NoticeTemplate* own =
      facts.templates == nullptr
          ? nullptr
          : facts.templates->find(facts.level_stays ? row.own_text_level_stays : row.own_text);
  if (own == nullptr) return {row.subject(facts), row.text(user, host, facts), false};
  const TemplateValues values = template_values(user, host, facts, facts.templates->tonight);
  return {fill_template(own->subject, values), fill_template(own->text, values), true};
}

bool send_notice(NetmailWriter& writer, NoticeKind kind, const UserRecord& user,
                 const HostConfig& host, const NoticeFacts& facts, std::string* written_path,
                 std::string* err) {
  const NoticeKindRow& row = notice_kind(kind);
  const NoticeMessage message = compose_notice(kind, user, host, facts);
  if (row.recipient == Recipient::kUser && !message.own)
    return writer.write_netmail(kNoticeSender, sanitized_for_message(user.name()),
                                message.subject, make_body(message.text), written_path, err);
  // The users' notices in the built-in words keep the host's 512-byte
  // buffer. A sysop's own text goes out whole (its reader refused any that
  // could pass 4 KiB), in a buffer of 512 bytes at least, and the sysop's
  // report is as long as the night makes it: each its text and its NUL.
  std::vector<std::uint8_t> body(message.text.begin(), message.text.end());
  body.resize(message.own ? std::max(kBodySize, body.size() + 1) : body.size() + 1, 0);
  const std::string to = row.recipient == Recipient::kUser ? user.name() : host.sysop();
  return writer.write_netmail(kNoticeSender, sanitized_for_message(to), message.subject, body,
                              written_path, err);
}

}  // namespace tolvane
