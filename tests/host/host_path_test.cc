#include "host/host_path.h"

#include <gtest/gtest.h>

namespace tolvane {
namespace {

struct MapCase {
  const char* host_path;
  const char* expected;  // nullptr: refused
};

// Drive C is the dosemu folder, D a relative one; E is not given.
const DriveMap kDrives = {{'C', "/srv/dos/c"}, {'D', "drive_d/"}};

TEST(HostPath, MapsAsTheHostMeantIt) {
  const MapCase cases[] = {
      {"C:\\BBS\\USERS", "/srv/dos/c/BBS/USERS"},
      {"c:\\bbs\\users", "/srv/dos/c/bbs/users"},       // letter case of the drive
      {"C:/BBS/NETMAIL/", "/srv/dos/c/BBS/NETMAIL/"},   // "/" separates too
      {"C:\\BBS\\NETMAIL\\", "/srv/dos/c/BBS/NETMAIL/"},  // the folder keeps its end
      {"C:\\BBS/NETMAIL\\", "/srv/dos/c/BBS/NETMAIL/"},
      {"C:\\BBS\\NET", "/srv/dos/c/BBS/NET"},           // a name prefix stays one
      {"C:\\", "/srv/dos/c/"},
      {"D:\\MAIL\\", "drive_d/MAIL/"},
      {"d:\\MAIL\\", "drive_d/MAIL/"},
      {"\\BBS\\USERS", "/srv/dos/c/BBS/USERS"},        // rooted: drive C
      {"/BBS\\USERS", "/srv/dos/c/BBS/USERS"},
      {"NETMAIL\\", "NETMAIL/"},                        // relative: the current folder
      {"USERS", "USERS"},
      {"..\\NET\\", "../NET/"},
      {"C:\\BBS\\..\\NET\\.\\", "/srv/dos/c/NET/"},  // resolved as DOS does
      {"C:\\..\\victim\\USERS", "/srv/dos/c/victim/USERS"},  // ".." stops at the root
      {"\\BBS\\..\\..\\..\\USERS", "/srv/dos/c/USERS"},
      {"C:\\..\\", "/srv/dos/c/"},
      {"D:\\..\\..\\MAIL\\", "drive_d/MAIL/"},
      {"C:\\BBS\\\\USERS", "/srv/dos/c/BBS/USERS"},     // empty components
      {"NET\\\\MAIL\\\\", "NET/MAIL/"},
      {"/srv/bbs/USERS", "/srv/bbs/USERS"},             // a Unix path, as always
      {"/srv/bbs//net/", "/srv/bbs//net/"},
      {"net/", "net/"},
      {"", ""},
      {"E:\\BBS\\USERS", nullptr},                      // no folder for drive E
      {"e:\\BBS\\USERS", nullptr},
      {"C:USERS", nullptr},                              // the drive's own current folder
      {"\\\\server\\bbs\\USERS", nullptr},               // a network path
  };
  for (const MapCase& c : cases) {
    std::string path = "unchanged", err;
    bool ok = map_host_path(c.host_path, kDrives, "/home/ole", &path, &err);
    if (c.expected == nullptr) {
      EXPECT_FALSE(ok) << c.host_path << " gave " << path;
      EXPECT_NE(std::string::npos, err.find(c.host_path)) << err;
    } else {
      EXPECT_TRUE(ok) << c.host_path << ": " << err;
      EXPECT_EQ(c.expected, path) << c.host_path;
    }
  }
}

struct SuggestCase {
  const char* host_path;
  const char* current_folder;
  const char* message;
};

// Where the system has drives of its own (Windows), an unmapped drive is
// the real one and a network path the real share; --drive still wins. Paths
// come out as that system writes them, with backslashes.
TEST(HostPath, OwnDrivesAndSharesOfTheSystem) {
  const DriveMap drives = {{'C', "C:\\DOSBOX/DRIVE_C\\"}, {'D', "drive_d/"}};
  const MapCase cases[] = {
      {"E:\\BBS\\USERS", "E:\\BBS\\USERS"},
      {"e:/bbs/NETMAIL/", "E:\\bbs\\NETMAIL\\"},
      {"E:\\", "E:\\"},
      {"E:\\..\\..", "E:\\"},                              // ".." stops at the drive's root
      {"E:\\BBS\\..\\..\\USERS", "E:\\USERS"},
      {"C:\\BBS\\USERS", "C:\\DOSBOX\\DRIVE_C\\BBS\\USERS"},   // mapped: the emulator's folder
      {"C:\\", "C:\\DOSBOX\\DRIVE_C\\"},
      {"D:/MAIL/", "drive_d\\MAIL\\"},
      {"NETMAIL/", "NETMAIL\\"},
      {"/bbs/users", "\\bbs\\users"},
      {"\\\\server\\bbs\\USERS", "\\\\server\\bbs\\USERS"},
      {"\\\\server\\bbs\\..\\..\\USERS", "\\\\server\\bbs\\USERS"},  // ".." stops at the share
      {"\\\\server\\", nullptr},                          // no share
      {"E:USERS", nullptr},
  };
  for (const MapCase& c : cases) {
    std::string path = "unchanged", err;
    char drive = 'x';
    bool ok = map_host_path(c.host_path, drives, "C:\\BBS", &path, &err, &drive, true);
    if (c.expected == nullptr) {
      EXPECT_FALSE(ok) << c.host_path << " gave " << path;
    } else {
      EXPECT_TRUE(ok) << c.host_path << ": " << err;
      EXPECT_EQ(c.expected, path) << c.host_path;
      // Only a --drive option is named when a mapped file is missing.
      const char mapped = path.rfind("C:\\DOSBOX", 0) == 0 ? 'C' : path.rfind("drive_d", 0) == 0 ? 'D' : 0;
      EXPECT_EQ(mapped, drive) << c.host_path;
    }
  }
}

// On Windows the suggestion is read off a current folder with a drive or a
// share, and written as cmd takes it.
TEST(HostPath, TheDriveOptionForAWindowsFolder) {
  const SuggestCase cases[] = {
      {"C:\\BBS\\USERS", "C:\\DOSBOX\\DRIVE_C\\BBS",
       "--drive C=C:\\DOSBOX\\DRIVE_C (the current folder looks like C:\\BBS)"},
      {"C:\\BBS\\NETMAIL\\", "D:\\My DOS\\c\\bbs\\netmail",
       "--drive \"C=D:\\My DOS\\c\" (the current folder looks like C:\\bbs\\netmail)"},
      {"\\BBS\\USERS", "E:\\BBS", "--drive C=E:\\ (the current folder looks like C:\\BBS)"},
      {"C:\\BBS\\USERS", "\\\\nas\\dos\\c\\BBS",
       "--drive C=\\\\nas\\dos\\c (the current folder looks like C:\\BBS)"},
      {"C:\\BBS\\USERS", "C:\\Users\\ole",
       "--drive C=FOLDER, the folder that is the host's drive C:"},
  };
  for (const SuggestCase& c : cases)
    EXPECT_EQ(c.message, drive_option_hint(c.host_path, c.current_folder, true))
        << c.host_path << " in " << c.current_folder;
  EXPECT_EQ('C', host_path_drive("\\BBS\\USERS"));
  EXPECT_EQ('D', host_path_drive("d:\\USERS"));
  EXPECT_EQ(0, host_path_drive("NETMAIL\\"));
  EXPECT_EQ(0, host_path_drive("/srv/bbs/USERS"));
  EXPECT_EQ(0, host_path_drive("\\\\server\\bbs\\USERS"));
}

TEST(HostPath, AnUnmappedDriveNamesThePathAndTheOption) {
  const SuggestCase cases[] = {
      {"C:\\BBS\\USERS", "/srv/dos/c/BBS",
       "C:\\BBS\\USERS: drive C: is not mapped to a folder: run with --drive C=/srv/dos/c "
       "(the current folder looks like C:\\BBS)"},
      {"C:\\BBS\\NETMAIL\\", "/srv/dos/c/bbs/netmail",
       "C:\\BBS\\NETMAIL\\: drive C: is not mapped to a folder: run with --drive C=/srv/dos/c "
       "(the current folder looks like C:\\bbs\\netmail)"},
      {"C:\\BBS\\NETMAIL\\", "/srv/dos/c/BBS",
       "C:\\BBS\\NETMAIL\\: drive C: is not mapped to a folder: run with --drive C=/srv/dos/c "
       "(the current folder looks like C:\\BBS)"},
      {"\\BBS\\USERS", "/BBS", "\\BBS\\USERS: drive C: is not mapped to a folder: run with "
                               "--drive C=/ (the current folder looks like C:\\BBS)"},
      {"d:\\HOST\\USERS", "/mnt/my dos/HOST",
       "d:\\HOST\\USERS: drive D: is not mapped to a folder: run with --drive D='/mnt/my dos' "
       "(the current folder looks like D:\\HOST)"},
      // The file name itself is no folder to match; nor is anything else here.
      {"C:\\BBS\\USERS", "/srv/dos/c/BBS/USERS",
       "C:\\BBS\\USERS: drive C: is not mapped to a folder: run with --drive C=FOLDER, the "
       "folder that is the host's drive C:"},
      {"C:\\USERS", "/srv/dos/c",
       "C:\\USERS: drive C: is not mapped to a folder: run with --drive C=FOLDER, the folder "
       "that is the host's drive C:"},
      {"C:\\BBS\\USERS", "/srv/bbs2",
       "C:\\BBS\\USERS: drive C: is not mapped to a folder: run with --drive C=FOLDER, the "
       "folder that is the host's drive C:"},
  };
  for (const SuggestCase& c : cases) {
    std::string path, err;
    EXPECT_FALSE(map_host_path(c.host_path, {}, c.current_folder, &path, &err));
    EXPECT_EQ(c.message, err) << c.host_path << " in " << c.current_folder;
  }
}

// Where a copy of the BBS keeps its drive: the folder that CONFIG.DAT lies
// in ends in the folder names of the host path.
TEST(HostPath, TheDriveFolderForTheFolderAPathLiesIn) {
  const struct {
    const char* host_path;
    const char* folder;
    const char* drive;  // nullptr: none
  } cases[] = {
      {"C:\\BBS\\USERS", "/srv/dosemu/drive_c/BBS", "/srv/dosemu/drive_c"},
      {"c:\\bbs\\users", "/srv/dosemu/drive_c/BBS/", "/srv/dosemu/drive_c"},
      {"\\BBS\\DATA\\USERS", "/srv/x/Bbs/data", "/srv/x"},
      {"C:\\BBS\\NETMAIL\\", "/srv/c/BBS/NETMAIL", "/srv/c"},  // a folder: its own name too
      {"C:\\BBS\\..\\HOST\\USERS", "/srv/c/HOST", "/srv/c"},
      {"C:\\USERS", "/srv/c", "/srv/c"},                        // at the drive's root
      {"C:\\BBS\\USERS", "/BBS", "/"},
      {"C:\\BBS\\USERS", "C:/DOSBOX/BBS", "C:/DOSBOX"},
      {"C:\\BBS\\USERS", "C:/BBS", "C:/"},
      {"C:\\BBS\\USERS", "/srv/c/OTHER", nullptr},
      {"C:\\BBS\\DATA\\USERS", "/srv/c/DATA", nullptr},
      {"USERS", "/srv/c/BBS", nullptr},           // relative: on no drive
      {"/srv/c/BBS/USERS", "/srv/c/BBS", nullptr},  // a path of this system
  };
  for (const auto& c : cases) {
    std::optional<std::string> drive = drive_folder_for(c.host_path, c.folder);
    EXPECT_EQ(c.drive != nullptr, drive.has_value()) << c.host_path << " in " << c.folder;
    if (c.drive != nullptr && drive) {
      EXPECT_EQ(c.drive, *drive) << c.host_path;
    }
  }
}

// The words of the commands the run suggests: plain where the shell (or
// cmd) would take them as they are, quoted so that they stay one word and
// nothing in them is expanded.
TEST(CommandWords, QuotedOnlyWhereTheyMustBe) {
  const struct {
    const char* text;
    const char* shell;
    const char* cmd;
  } cases[] = {
      {"/srv/dos/c", "/srv/dos/c", "/srv/dos/c"},
      {"C=/srv/bbs@host/%x,y", "C=/srv/bbs@host/%x,y", "\"C=/srv/bbs@host/%x,y\""},
      {"/srv/my bbs", "'/srv/my bbs'", "\"/srv/my bbs\""},
      {"Kara's $HOME", "'Kara'\\''s $HOME'", "\"Kara's $HOME\""},
      {"C:\\DOSBOX\\DRIVE_C", "'C:\\DOSBOX\\DRIVE_C'", "C:\\DOSBOX\\DRIVE_C"},
      {"a&b|c", "'a&b|c'", "\"a&b|c\""},
      {"", "''", "\"\""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.shell, shell_word(c.text)) << c.text;
    EXPECT_EQ(c.cmd, cmd_word(c.text)) << c.text;
  }
}

}  // namespace
}  // namespace tolvane
