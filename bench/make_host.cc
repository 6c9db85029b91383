// Writes a large host for the benchmark: a configuration, a rule file, a user
// file of USERS records and a netmail folder holding MESSAGES messages.
// EXPIRING users have a date that has passed; of the rest every other one
// has a date years ahead, to be read and decided on, so no other notice is
// due. The dates differ from user to user as a host's do (every day of the
// month up to the 28th, every month, the years 40 to 99), so that the scan
// is not measured on one date read over and over.
//
// The user file is written 1 MiB at a time. Written a record at a time, the
// file would sit in the page cache in 4 KiB pages, and reading it (dd as
// much as the run) would take two to four times as long as reading a file
// the kernel read from the disk, which is what a nightly run finds.
//
// Usage: tolvane-bench-host FOLDER USERS EXPIRING MESSAGES
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "host/host_config.h"
#include "host/profile.h"
#include "host/user_record.h"
#include "rules/rule_table.h"

using namespace tolvane;

int main(int argc, char** argv) {
  if (argc != 5) {
    std::cerr << "Usage: tolvane-bench-host FOLDER USERS EXPIRING MESSAGES\n";
    return 1;
  }
  std::string folder = argv[1];
  long users = std::atol(argv[2]), expiring = std::atol(argv[3]), messages = std::atol(argv[4]);
  ::mkdir(folder.c_str(), 0777);
  ::mkdir((folder + "/netmail").c_str(), 0777);

  HostConfig config({}, kOs2Host.config_block_size);
  config.set_user_file("USERS");
  config.set_netmail_path("netmail/");
  config.set_sysop("Bench Sysop");
  config.set_system_name("Bench BBS");
  std::ofstream(folder + "/CONFIG.DAT", std::ios::binary)
      .write(reinterpret_cast<const char*>(config.bytes().data()),
             static_cast<long>(config.bytes().size()));

  RuleTable rules;
  rules.default_rules();
  auto image = rules.image();
  std::ofstream(folder + "/Tolvane.CFG", std::ios::binary)
      .write(reinterpret_cast<const char*>(image.data()), static_cast<long>(image.size()));

  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Okt", "Nov", "Dec"};
  std::ofstream out(folder + "/USERS.BBS", std::ios::binary);
  std::vector<char> block;
  block.reserve(1024 * kUserRecordSize);
  UserRecord user;
  for (long i = 0; i < users; ++i) {
    for (std::size_t b = 0; b < kUserRecordSize; ++b)
      user.bytes()[b] = static_cast<std::uint8_t>(b + i);
    user.set_name("User " + std::to_string(i));
    user.set_level(64);
    std::string date;
    if (i < expiring) {
      date = "01 Jan 20";
    } else if (i % 2 == 0) {
      char text[16];
      long n = i / 2;
      std::snprintf(text, sizeof text, "%02ld %s %02ld", 1 + n % 28, kMonths[n % 12], 40 + n % 60);
      date = text;
    }
    user.set_expiry_text(date);
    block.insert(block.end(), user.bytes().begin(), user.bytes().end());
    if (block.size() == block.capacity() || i + 1 == users) {
      out.write(block.data(), static_cast<long>(block.size()));
      block.clear();
    }
  }
  out.close();

  for (long m = 1; m <= messages; ++m) {
    std::ofstream(folder + "/netmail/" + std::to_string(m) + ".MSG") << "x";
  }
  return out ? 0 : 1;
}
