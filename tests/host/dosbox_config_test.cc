#include "host/dosbox_config.h"

#include <gtest/gtest.h>

namespace tolvane {
namespace {

struct MountCase {
  const char* autoexec;  // the lines after "[autoexec]"
  const char* mounts;    // "C=folder;D=folder", in order; "" for none
};

std::string listed(const std::vector<EmulatorMount>& mounts) {
  std::string out;
  for (const EmulatorMount& m : mounts)
    out += (out.empty() ? "" : ";") + std::string(1, m.letter) + "=" + m.folder;
  return out;
}

// The configuration is in C:\Users\ole\AppData\Local\DOSBox.
TEST(DosboxConfig, ReadsTheMountLinesAsDosboxDoes) {
  const MountCase cases[] = {
      {"mount c C:\\DOSBOX\\DRIVE_C", "C=C:\\DOSBOX\\DRIVE_C"},
      {"MOUNT C: c:/dosbox/drive_c/", "C=C:\\dosbox\\drive_c"},          // case, colon, "/"
      {"mount c \"C:\\My DOS\\drive c\"", "C=C:\\My DOS\\drive c"},     // quoted
      {"  @mount d \"D:\\CD\" -t cdrom -label BBSCD", "D=D:\\CD"},        // options after
      {"mount -t dir -nocachedir c C:\\DOS", "C=C:\\DOS"},                // options before
      {"mount c ..\\..\\dos\\c", "C=C:\\Users\\ole\\AppData\\dos\\c"},    // relative
      {"mount c .", "C=C:\\Users\\ole\\AppData\\Local\\DOSBox"},
      {"mount c \\DOS\\C", "C=C:\\DOS\\C"},                              // rooted: its drive
      {"mount c \\\\nas\\dos\\c", "C=\\\\nas\\dos\\c"},                   // a share
      {"mount e D:\\", "E=D:\\"},                                         // a drive's root
      {"mount c C:\\A\r\nmount d C:\\B\r\n", "C=C:\\A;D=C:\\B"},          // CR LF, in order
      {"mount -u c", ""},                                                 // an unmount
      {"mount c", ""},                                                    // no path
      {"mount cd C:\\X", ""},                                             // no letter
      {"# mount c C:\\X", ""},                                            // a comment
      {"imgmount c C:\\disk.img", ""},                                    // another command
      {"mount c C:\\X\n[sdl]\nmount d C:\\Y", "C=C:\\X"},                 // autoexec only
  };
  for (const MountCase& c : cases) {
    const std::string text = std::string("[dosbox]\nmachine=svga_s3\n\n[autoexec]\n") + c.autoexec;
    EXPECT_EQ(c.mounts, listed(read_dosbox_mounts(text, "C:\\Users\\ole\\AppData\\Local\\DOSBox")))
        << c.autoexec;
  }
  EXPECT_TRUE(read_dosbox_mounts("mount c C:\\X\n", "C:\\").empty());  // no [autoexec]
  EXPECT_EQ(6, read_dosbox_mounts("[autoexec]\n# mounts\n\n\n\nmount c C:\\X\n", "C:\\")[0].line);
}

TEST(DosboxConfig, AFolderHoldsItselfAndWhatIsBelowIt) {
  EXPECT_TRUE(folder_holds("C:\\DOSBOX\\DRIVE_C", "C:\\DOSBOX\\DRIVE_C"));
  EXPECT_TRUE(folder_holds("C:\\DOSBOX\\DRIVE_C", "c:/dosbox/drive_c/BBS"));
  EXPECT_TRUE(folder_holds("C:\\DOSBOX\\DRIVE_C\\", "C:\\DOSBOX\\DRIVE_C\\BBS\\"));
  EXPECT_TRUE(folder_holds("D:\\", "D:\\BBS"));
  EXPECT_FALSE(folder_holds("C:\\DOSBOX\\DRIVE_C", "C:\\DOSBOX\\DRIVE_C2\\BBS"));
  EXPECT_FALSE(folder_holds("C:\\DOSBOX\\DRIVE_C", "C:\\DOSBOX"));
  EXPECT_FALSE(folder_holds("D:\\", "C:\\BBS"));
}

TEST(DosboxConfig, ConfigurationNames) {
  for (const char* name : {"dosbox.conf", "dosbox-0.74-3.conf", "DOSBox-X.CONF", "dosbox-x-2024.conf"})
    EXPECT_TRUE(is_dosbox_config_name(name)) << name;
  for (const char* name : {"dosbox.conf.bak", "my-dosbox.conf", "dosbox", ".conf"})
    EXPECT_FALSE(is_dosbox_config_name(name)) << name;
}

}  // namespace
}  // namespace tolvane
