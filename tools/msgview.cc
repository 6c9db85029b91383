// Shows stored netmail messages (*.MSG) readably: the header fields, then
// the text up to its NUL with carriage returns dropped. Installed with the
// package, so that a sysop can read what last night's run mailed.
//
// Usage: tolvane-msgview [--] FILE.MSG|FOLDER...
#include <algorithm>
#include <cstdint>
#include <exception>
#include <iostream>
#include <memory>
#include <new>
#include <ostream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "console/cp437.h"
#include "console/platform.h"
#include "mail/msg_writer.h"

using namespace tolvane;

namespace {

// As the program's own console output shows a host's text: code page 437
// glyphs on a UTF-8 terminal, elsewhere control bytes as "?", so that a
// message cannot send control sequences to the terminal.
std::string shown(const std::string& text, bool utf8) { return console_text(text, utf8); }

std::string address(ConstBytes h, std::size_t zone, std::size_t net, std::size_t node,
                    std::size_t point) {
  return std::to_string(get_u16le(h, zone)) + ":" + std::to_string(get_u16le(h, net)) + "/" +
         std::to_string(get_u16le(h, node)) + "." + std::to_string(get_u16le(h, point));
}

// More than any stored message holds (a 190-byte header and a text that
// FidoNet tools keep well below 64 KiB); a larger file shows its start.
constexpr std::size_t kMostShown = 16u << 20;

bool show(FileSystem& files, const std::string& path, bool utf8) {
  // Read through the platform's file system: a FIFO or a device given by
  // mistake is refused, never waited on.
  const std::uint64_t size = files.file_size(path).value_or(kMostShown);
  Result<std::vector<std::uint8_t>> read =
      files.read_prefix(path, static_cast<std::size_t>(std::min<std::uint64_t>(size, kMostShown)));
  if (!read.ok()) {
    std::cerr << "tolvane-msgview: " << read.message() << "\n";
    return false;
  }
  const std::vector<std::uint8_t>& bytes = *read;
  if (bytes.size() < kMessageHeaderSize) {
    std::cerr << "tolvane-msgview: " << path << ": not a stored message (" << bytes.size()
              << " bytes)\n";
    return false;
  }
  ConstBytes h(bytes.data(), kMessageHeaderSize);
  // A stored message's text fields end inside their widths; a file of other
  // bytes (a CONFIG.DAT given by mistake) would show as garbled fields.
  for (auto [offset, width] : {std::pair{kFromNameOffset, kNameFieldSize},
                               std::pair{kToNameOffset, kNameFieldSize},
                               std::pair{kSubjectOffset, kSubjectFieldSize},
                               std::pair{kDateTimeOffset, kDateTimeFieldSize}}) {
    if (!text_terminated(h, offset, width)) {
      std::cerr << "tolvane-msgview: " << path
                << ": not a stored message (a header text field has no end within its width)\n";
      return false;
    }
  }
  // Every stored message is dated; the zeros at the start of a CONFIG.DAT
  // pass the test above but have no date.
  if (h[kDateTimeOffset] == 0) {
    std::cerr << "tolvane-msgview: " << path << ": not a stored message (its header has no date)\n";
    return false;
  }
  std::uint16_t attribute = get_u16le(h, kAttributeOffset);
  std::cout << "==> " << path << " (" << bytes.size() << " bytes)\n"
            << "From:      " << shown(get_text(h, kFromNameOffset, kNameFieldSize), utf8)
            << "  " << address(h, kOrigZoneOffset, kOrigNetOffset, kOrigNodeOffset, kOrigPointOffset) << "\n"
            << "To:        " << shown(get_text(h, kToNameOffset, kNameFieldSize), utf8)
            << "  " << address(h, kDestZoneOffset, kDestNetOffset, kDestNodeOffset, kDestPointOffset) << "\n"
            << "Subject:   " << shown(get_text(h, kSubjectOffset, kSubjectFieldSize), utf8) << "\n"
            << "Date:      " << shown(get_text(h, kDateTimeOffset, kDateTimeFieldSize), utf8) << "\n"
            << "Attribute: " << attribute << ((attribute & kAttributePrivate) ? " (private)" : "")
            << "   times read " << get_u16le(h, kTimesReadOffset) << ", cost "
            << get_u16le(h, kCostOffset) << ", reply to " << get_u16le(h, kReplyToOffset)
            << ", next reply " << get_u16le(h, kNextReplyOffset) << "\n"
            << "----\n";
  std::string text;
  for (std::size_t i = kMessageHeaderSize; i < bytes.size() && bytes[i] != 0; ++i)
    if (bytes[i] != '\r') text.push_back(static_cast<char>(bytes[i]));
  std::string body;
  // Line ends stay line ends; everything else is shown as the console would.
  for (char ch : text) body += ch == '\n' ? std::string("\n") : shown(std::string(1, ch), utf8);
  std::cout << body << (body.empty() || body.back() != '\n' ? "\n" : "") << "\n";
  return true;
}

// A folder shows its *.MSG files (any letter case, as a run's netmail scan
// finds them) in the order of their numbers; one line says when there are
// none. False when one of them is not a message or the folder cannot be read.
bool show_folder(FileSystem& files, const std::string& folder, bool utf8) {
  std::vector<std::pair<std::int64_t, std::string>> found;
  const MsgPattern any_msg{folder, ""};
  if (Status listed = files.list_ordinary_files(
          folder, [&](std::string_view name) { return matches_msg_pattern(any_msg, name); },
          [&](std::string_view name) { found.emplace_back(msg_name_number(name), name); });
      !listed.ok()) {
    std::cerr << "tolvane-msgview: " << listed.message() << "\n";
    return false;
  }
  if (found.empty()) {
    std::cout << folder << ": no stored messages (*.MSG)\n";
    return true;
  }
  std::sort(found.begin(), found.end());
  const std::string prefix = folder.ends_with('/') ? folder : folder + "/";
  bool ok = true;
  for (const auto& [number, name] : found) ok = show(files, prefix + name, utf8) && ok;
  return ok;
}

// A file argument with "*" or "?" where no shell expanded it (Windows):
// the ordinary files of its folder that match, in number order, named as
// the pattern names its folder. False, with one line said, when none does.
bool expand_wildcards(FileSystem& files, const std::string& pattern,
                      std::vector<std::string>* expanded) {
  const std::size_t cut = pattern.find_last_of("/\\:");
  const std::string folder = cut == std::string::npos ? "" : pattern.substr(0, cut + 1);
  const std::string names = pattern.substr(folder.size());
  std::vector<std::string> found;
  if (Status listed = files.list_ordinary_files(
          folder.empty() ? "." : folder,
          [&](std::string_view name) { return wildcard_matches(names, name); },
          [&](std::string_view name) { found.emplace_back(name); });
      !listed.ok()) {
    std::cerr << "tolvane-msgview: " << listed.message() << "\n";
    return false;
  }
  if (found.empty()) {
    std::cerr << "tolvane-msgview: " << pattern << ": no file matches\n";
    return false;
  }
  std::sort(found.begin(), found.end(), [](const std::string& a, const std::string& b) {
    return number_order_before(a, b);
  });
  for (const std::string& name : found) expanded->push_back(folder + name);
  return true;
}

void print_usage(std::ostream& out) {
  out << "Usage: tolvane-msgview [--] FILE.MSG|FOLDER...\n"
      << "\n"
      << "Shows FidoNet stored messages (*.MSG), such as the notices that tolvane\n"
      << "writes into the host's netmail folder: the header fields (from, to,\n"
      << "subject, date, attributes), then the text. Names in code page 437 are\n"
      << "shown converted where the locale is UTF-8. A folder shows each of its\n"
      << "*.MSG files, in any letter case, in the order of their numbers.\n"
      << "\n"
      << "  -h, --help  show this text\n"
      << "  --          the names that follow are files, even if they begin with -\n"
      << "\n"
      << "Exit status: 0 every file shown, 1 a file could not be read or is not a\n"
      << "stored message, or the command line was wrong.\n";
}

int view(int argc, char** argv) {
  // Where the console needs it (Windows), the text goes out as it shows.
  use_console_text();
  std::vector<std::string> files;
  bool options_done = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (options_done || arg.size() < 2 || arg[0] != '-') {
      files.push_back(arg);
    } else if (arg == "--") {
      options_done = true;
    } else if (arg == "-h" || arg == "--help") {
      print_usage(std::cout);
      return 0;
    } else {
      std::cerr << "tolvane-msgview: unknown option " << arg << "\n";
      print_usage(std::cerr);
      return 1;
    }
  }
  if (files.empty()) {
    std::cerr << "tolvane-msgview: no message file given\n";
    print_usage(std::cerr);
    return 1;
  }
  bool utf8 = locale_is_utf8();
  std::unique_ptr<FileSystem> fs = make_file_system();
  bool ok = true;
  if (expands_own_wildcards()) {
    std::vector<std::string> expanded;
    for (const std::string& file : files) {
      if (file.find_first_of("*?") == std::string::npos)
        expanded.push_back(file);
      else
        ok = expand_wildcards(*fs, file, &expanded) && ok;
    }
    files = std::move(expanded);
  }
  for (const std::string& file : files)
    ok = (fs->is_folder(file) ? show_folder(*fs, file, utf8) : show(*fs, file, utf8)) && ok;
  std::cout.flush();
  if (!std::cout) {
    std::cerr << "tolvane-msgview: standard output: cannot write\n";
    return 1;
  }
  return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  // Whatever goes wrong is said in one line, never as an abort.
  try {
    return view(argc, argv);
  } catch (const std::bad_alloc&) {
    std::cerr << "tolvane-msgview: out of memory\n";
  } catch (const std::exception& e) {
    std::cerr << "tolvane-msgview: " << e.what() << "\n";
  }
  return 1;
}
