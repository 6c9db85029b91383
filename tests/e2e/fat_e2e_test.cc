// A DOS host's drive C on a real FAT file system, which has no hard links:
// an image made with mkfs.vfat and mounted through FUSE with fusefat.
//
// The user file lies on drive D, an ordinary folder: fusefat itself puts a
// write that follows a read and a write of the same place one block too far
// (pwrite, pread, pwrite at one offset: the second write lands behind it),
// which the kernel's own FAT driver does not. The netmail folder, which is
// what these tests are about, is on the FAT image.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "e2e/e2e_support.h"
#include "host/host_config.h"
#include "host/profile.h"
#include "host/user_record.h"
#include "rules/rule_table.h"

namespace tolvane::e2e {
namespace {

const std::string kDos = TOLVANE_DOS_BIN;

bool have(const std::string& tool) {
  return std::system(("PATH=$PATH:/usr/sbin:/sbin command -v " + tool + " >/dev/null 2>&1").c_str()) == 0;
}

std::vector<std::uint8_t> expired_users(int count) {
  return user_file_of(numbered_users(0, static_cast<std::size_t>(count),
                                     [](std::size_t) { return UserFields{64, "01 Jan 20"}; }));
}

// name -> size of every entry in `folder`, dot-files included.
std::map<std::string, long long> entries(const std::string& folder) {
  std::map<std::string, long long> all;
  if (DIR* d = ::opendir(folder.c_str())) {
    while (struct dirent* e = ::readdir(d)) {
      std::string name = e->d_name;
      if (name == "." || name == "..") continue;
      struct stat st;
      all[name] = ::stat((folder + "/" + name).c_str(), &st) == 0 ? st.st_size : -1;
    }
    ::closedir(d);
  }
  return all;
}

class FatE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::access("/dev/fuse", R_OK | W_OK) != 0)
      GTEST_SKIP() << "/dev/fuse is missing or not usable: no FAT file system to test on";
    for (const char* tool : {"mkfs.vfat", "fusefat", "fusermount"})
      if (!have(tool)) GTEST_SKIP() << tool << " is not installed (apt-get install dosfstools fusefat)";
    drive_c = box.path("drive_c");
    drive_d = box.path("drive_d");
    ::mkdir(drive_c.c_str(), 0777);
    ::mkdir(drive_d.c_str(), 0777);
    Result made = box.run("truncate -s 16M fat.img && PATH=$PATH:/usr/sbin:/sbin mkfs.vfat fat.img "
                          ">/dev/null && fusefat -o rw+ fat.img drive_c");
    struct stat inside, outside;
    if (made.status != 0 || ::stat(drive_c.c_str(), &inside) != 0 ||
        ::stat(box.dir().c_str(), &outside) != 0 || inside.st_dev == outside.st_dev)
      GTEST_SKIP() << "cannot mount a FAT image with fusefat here: " << made.err;
    mounted = true;
    bbs = drive_c + "/BBS";
    ASSERT_EQ(0, ::mkdir(bbs.c_str(), 0777));
    ASSERT_EQ(0, ::mkdir((bbs + "/NETMAIL").c_str(), 0777));
    box.write("drive_c/BBS/CONFIG.DAT", host_config_bytes({.user_file = "D:\\USERS",
                                                           .netmail_path = "C:\\BBS\\NETMAIL\\"}));
    box.write("drive_c/BBS/TOLVANE.CFG", rule_file_of(lowering_rules(RuleFlags::kKept)));
  }
  void TearDown() override {
    if (!mounted) return;
    for (int i = 0; i < 50 && std::system(("fusermount -u " + e2e::quoted(drive_c) + " 2>/dev/null").c_str()) != 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }

  // Starts the run in the BBS folder and kills it as soon as the netmail
  // folder holds `messages` entries (a count of work done, not a time),
  // unless it ends first. True if it was killed.
  bool run_and_kill(std::size_t messages) {
    // Every user expired long ago: the limit on one night's expiry notices
    // is lifted.
    return e2e::run_and_kill(bbs,
                             {kDos, "--drive", "C=" + drive_c, "--drive", "D=" + drive_d,
                              "--max-expiries", "100%"},
                             messages, [&] { return entries(bbs + "/NETMAIL").size(); });
  }

  Sandbox box;
  std::string drive_c, drive_d, bbs;
  bool mounted = false;
};

TEST_F(FatE2E, NoticesWithoutHardLinksNeverReplaceAnything) {
  // The test means something only where links fail as they do on FAT.
  box.write("drive_c/probe", {1});
  ASSERT_NE(0, ::link((drive_c + "/probe").c_str(), (drive_c + "/probe2").c_str()));
  EXPECT_EQ(EPERM, errno);
  ::unlink((drive_c + "/probe").c_str());

  box.write("drive_d/USERS.BBS", expired_users(3));
  box.write("drive_c/BBS/NETMAIL/1.MSG", {'o', 'l', 'd'});
  Result r = box.run("cd drive_c/BBS && " + e2e::quoted(kDos) + " --drive C=" +
                     e2e::quoted(drive_c) + " --drive D=" + e2e::quoted(drive_d));
  ASSERT_EQ(0, r.status) << r.err;
  EXPECT_EQ((std::map<std::string, long long>{{"1.MSG", 3}, {"2.MSG", 710}, {"3.MSG", 710},
                                              {"4.MSG", 710}}),
            entries(bbs + "/NETMAIL"));
  EXPECT_EQ((std::vector<std::uint8_t>{'o', 'l', 'd'}), box.read("drive_c/BBS/NETMAIL/1.MSG"));
  auto users = box.read("drive_d/USERS.BBS");
  for (int n = 0; n < 3; ++n) EXPECT_EQ(32, users[n * kUserRecordSize + kLevelOffset]) << n;
}

TEST_F(FatE2E, AKilledRunNeverLeavesAPartialMessage) {
  constexpr int kUsers = 120;
  box.write("drive_d/USERS.BBS", expired_users(kUsers));
  int killed_midway = 0;
  for (std::size_t more : {1, 3, 10, 25, 40}) {
    std::size_t before = entries(bbs + "/NETMAIL").size();
    bool killed = run_and_kill(before + more);
    auto after = entries(bbs + "/NETMAIL");
    for (const auto& [name, size] : after) {
      if (name.size() == 12 && name.rfind("TV", 0) == 0 && name.substr(8) == ".TMP")
        continue;  // a killed run's temporary file
      EXPECT_EQ(710, size) << name << " after a kill at " << before + more << " entries";
      EXPECT_TRUE(name.size() > 4 && name.substr(name.size() - 4) == ".MSG") << name;
    }
    if (killed && after.size() > before) ++killed_midway;
    if (!killed) break;
  }
  EXPECT_EQ(5, killed_midway) << "every run but the last must be cut among its notices";
  // A last run finishes the job: every user lowered.
  run_and_kill(1000000);
  auto users = box.read("drive_d/USERS.BBS");
  for (int n = 0; n < kUsers; ++n) ASSERT_EQ(32, users[n * kUserRecordSize + kLevelOffset]) << n;
}

}  // namespace
}  // namespace tolvane::e2e
