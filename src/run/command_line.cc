#include "run/command_line.h"

#include <charconv>
#include <optional>

namespace tolvane {
namespace {

bool is_editor_argument(std::string_view arg) {
  return arg.size() >= 2 && arg[0] == '/' && (arg[1] == 'C' || arg[1] == 'c') &&
         arg.find('/', 1) == std::string_view::npos;
}

std::optional<int> count_value(std::string_view text, int low, int high) {
  int value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value < low || value > high)
    return std::nullopt;
  return value;
}

// "C=/srv/dos/c" or "c=/srv/dos/c"; also "C:=..." as a sysop may write it.
bool add_drive(std::string_view text, std::map<char, std::string>* drives) {
  std::size_t eq = text.find('=');
  if (eq == std::string_view::npos || eq + 1 >= text.size()) return false;
  std::string_view letter = text.substr(0, eq);
  if (letter.size() == 2 && letter[1] == ':') letter.remove_suffix(1);
  if (letter.size() != 1) return false;
  char c = letter[0];
  if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  if (c < 'A' || c > 'Z') return false;
  (*drives)[c] = std::string(text.substr(eq + 1));
  return true;
}

// "40" or "25%".
std::optional<ExpiryLimit> expiry_limit(std::string_view text) {
  ExpiryLimit limit;
  limit.percent = !text.empty() && text.back() == '%';
  if (limit.percent) text.remove_suffix(1);
  std::optional<int> value = count_value(text, 0, limit.percent ? 100 : 2147483647);
  if (!value) return std::nullopt;
  limit.value = static_cast<std::uint64_t>(*value);
  return limit;
}

}  // namespace

bool too_many_expiries(std::uint64_t notices, std::uint64_t dated,
                       const std::optional<ExpiryLimit>& limit) {
  if (!limit) return notices * 4 > dated && notices > 20;
  if (limit->percent) return notices * 100 > dated * limit->value;
  return notices > limit->value;
}

Command parse_command_line(const std::vector<std::string_view>& args, bool windows) {
  Command command;
  std::vector<std::string_view> operands;
  bool options_done = false;
  bool editor_incompatible = false;
  bool days_given = false;
  auto fail = [&](std::string message) {
    command.mode = Mode::kUsageError;
    command.error = std::move(message);
    return command;
  };

  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string_view arg = args[i];
    if (windows && !options_done && arg == "/?") {
      command.mode = Mode::kHelp;
      return command;
    }
    if (options_done || arg.size() < 2 || arg[0] != '-') {
      operands.push_back(arg);
      continue;
    }
    if (arg == "--") {
      options_done = true;
      continue;
    }
    std::string_view name = arg;
    std::optional<std::string_view> value;
    if (arg.starts_with("--")) {
      std::size_t eq = arg.find('=');
      if (eq != std::string_view::npos) {
        name = arg.substr(0, eq);
        value = arg.substr(eq + 1);
      }
    }
    auto take_value = [&]() -> std::optional<std::string_view> {
      if (value) return value;
      if (i + 1 < args.size()) return args[++i];
      return std::nullopt;
    };
    auto no_value = [&]() { return !value.has_value(); };

    if ((name == "-h" || name == "--help") && no_value()) {
      command.mode = Mode::kHelp;
      return command;
    } else if (name == "--version" && no_value()) {
      command.mode = Mode::kVersion;
    } else if ((name == "-n" || name == "--dry-run") && no_value()) {
      command.dry_run = true;
      editor_incompatible = true;
    } else if (name == "--days" || name == "--catch-up") {
      std::optional<std::string_view> text = take_value();
      std::optional<int> count = text ? count_value(*text, 1, 3660) : std::nullopt;
      if (!count)
        return fail(std::string(name) + " needs a number of days from 1 to 3660");
      (name == "--days" ? command.days : command.catch_up) = *count;
      days_given = days_given || name == "--days";
      editor_incompatible = true;
    } else if (name == "--allow-clock-back" && no_value()) {
      command.allow_clock_back = true;
      editor_incompatible = true;
    } else if (name == "--max-expiries") {
      std::optional<std::string_view> text = take_value();
      command.max_expiries = text ? expiry_limit(*text) : std::nullopt;
      if (!command.max_expiries)
        return fail("--max-expiries needs a number of users or a share from 0% to 100%, as in "
                    "--max-expiries 40 or --max-expiries 100%");
      editor_incompatible = true;
    } else if (name == "--log") {
      std::optional<std::string_view> text = take_value();
      if (!text || text->empty()) return fail("--log needs a file name");
      command.log_path = std::string(*text);
      editor_incompatible = true;
    } else if (name == "--user") {
      // Also for the editor: sudo tolvane --user bbs /C.
      std::optional<std::string_view> text = take_value();
      if (!text || text->empty()) return fail("--user needs the name of an account");
      command.user = std::string(*text);
    } else if (name == "--drive") {
      std::optional<std::string_view> text = take_value();
      if (!text || !add_drive(*text, &command.drives))
        return fail(std::string("--drive needs a drive letter and a folder, as in --drive ") +
                    (windows ? "C=C:\\DOSBOX\\DRIVE_C" : "C=/srv/dos/c"));
      editor_incompatible = true;
    } else {
      return fail("unknown option " + std::string(arg));
    }
  }

  if (command.mode == Mode::kVersion) return command;
  // A preview option without the preview would run the real job: notices
  // mailed and users lowered where the sysop meant to look first.
  if (days_given && !command.dry_run)
    return fail("--days is for the preview: give it with --dry-run (-n)");
  // The preview writes nothing anywhere, the log included.
  if (!command.log_path.empty() && command.dry_run)
    return fail("--log is for the real run: the preview writes nothing");
  if (!operands.empty() && is_editor_argument(operands.front())) {
    if (editor_incompatible)
      return fail("/C takes no options; the options are for the batch run");
    command.mode = Mode::kEditor;
    return command;
  }
  if (!operands.empty()) {
    command.config_path = std::string(operands.front());
    command.config_given = true;
  }
  return command;
}

}  // namespace tolvane
