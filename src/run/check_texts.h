// tolvane --check-texts: the board's own notice texts shown as a user would
// get them, so that a sysop sees a template's words, its code page and its
// placeholders filled before any user does. Nothing is written.
#pragma once

#include <array>
#include <string>

#include "base/calendar_date.h"
#include "host/host_config.h"
#include "mail/notice_template.h"
#include "rules/rule_table.h"
#include "run/batch_run.h"

namespace tolvane {

// Each template as the first user with a date and a level a rule names in
// the user file would get it (a made-up user where there is none or the file
// cannot be read), with the reminder sent `remind_day` days ahead; a missing
// template is named with what goes out in its place. The exit status.
int check_texts(const RunPlatform& p, const HostConfig& host, const RuleTable& rules,
                const NoticeTemplates& templates,
                const std::array<std::string, kTemplateSlotCount>& template_paths, int remind_day,
                const CalendarDate& tonight);

}  // namespace tolvane
