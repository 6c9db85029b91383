// The Windows file system, run under Wine by the Windows build's tests.
#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "console/platform.h"
#include "console/win32_support.h"

namespace tolvane {
namespace {

// The length comes from the view, so a NUL inside a std::string is kept. A bare literal would end
// at its first NUL, which is why the binary message below is built with its size of 8.
ConstBytes bytes_of(std::string_view text) {
  return ConstBytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

// Every test gets a fresh fixture object but the same folder name, as the process id does not
// change within a run. TearDown therefore has to empty the folder before the next test, and the id
// keeps two runs at the same time apart.
class Win32Files : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::path base = std::filesystem::temp_directory_path();
    dir = (base / ("tolvane-fs-" + std::to_string(::GetCurrentProcessId()))).string();
    std::filesystem::create_directories(dir);
  }
  void TearDown() override {
    // The error_code overload reports a failed removal here instead of throwing out of TearDown.
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }
  std::string at(const std::string& name) const { return dir + "/" + name; }
  // Binary mode keeps the C++ library from turning LF into CR LF. The stream is a temporary, so
  // the file is closed again when the statement ends and no handle of the test stands in the way
  // of the next open.
  void put(const std::string& name, const std::string& text) {
    std::ofstream(at(name), std::ios::binary) << text;
  }
  std::string read(const std::string& name) {
    std::ifstream in(at(name), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  // The filter accepts every name, so whatever is absent was left out by list_ordinary_files
  // itself. Sorting makes the result independent of the listing order; it goes by byte value,
  // which puts TOLVANE.SNT before Tolvane.CFG.
  std::vector<std::string> listed() {
    std::vector<std::string> names;
    Status listed = files->list_ordinary_files(
        dir, [](std::string_view) { return true; },
        [&](std::string_view n) { names.emplace_back(n); });
    EXPECT_TRUE(listed.ok()) << listed.message();
    std::sort(names.begin(), names.end());
    return names;
  }

  std::string dir;
  std::unique_ptr<FileSystem> files = make_file_system();
};

TEST_F(Win32Files, CreateNewNeverReplacesAndLeavesNoTemporaryFile) {
  put("1.MSG", "old");
  std::filesystem::create_directory(at("2.MSG"));
  // A file and a folder of that name both count as existing, and the old content of 1.MSG is read
  // back below to show that the refusal came before any write.
  EXPECT_TRUE(files->create_new(at("1.MSG"), bytes_of("new")).is(Status::Code::kExists));
  EXPECT_TRUE(files->create_new(at("2.MSG"), bytes_of("new")).is(Status::Code::kExists));
  // Stored messages are binary: CR, LF and NUL go to the disk as they are.
  const std::string message("a\r\nb\nc\0d", 8);
  Status created = files->create_new(at("3.MSG"), bytes_of(message));
  EXPECT_TRUE(created.ok()) << created.message();
  EXPECT_EQ("old", read("1.MSG"));
  EXPECT_EQ(message, read("3.MSG"));
  // Folders and dot-files are not offered; nothing temporary is left.
  put(".hidden", "x");
  EXPECT_EQ((std::vector<std::string>{"1.MSG", "3.MSG"}), listed());
}

// Two handles in one process play two runs. Both opens must succeed, so an open handle has to
// share reading and writing; only lock_run tells the runs apart.
TEST_F(Win32Files, RunLockIsBusyForASecondRunAndLeavesRecordsFree) {
  put("USERS.BBS", std::string(64, 'u'));
  auto first = files->open_read_write(at("USERS.BBS"));
  auto second = files->open_read_write(at("USERS.BBS"));
  ASSERT_TRUE(first.ok()) << first.message();
  ASSERT_TRUE(second.ok()) << second.message();
  Status locked = (*first)->lock_run();
  EXPECT_TRUE(locked.ok()) << locked.message();
  EXPECT_TRUE((*second)->lock_run().is(Status::Code::kBusy));
  // The lock lies beyond every record: the host (here the second handle)
  // reads and writes the records as before.
  std::uint8_t record[8];
  Result<std::size_t> got = (*second)->read_at(16, record);
  EXPECT_EQ(8u, got.value_or(0)) << got.message();
  Status done = (*second)->write_at(16, bytes_of("RECORD!!"));
  EXPECT_TRUE(done.ok()) << done.message();
  done = (*first)->sync();
  EXPECT_TRUE(done.ok()) << done.message();
  // Asked of the handle that holds the run lock: its own lock must not show up as a lock on the 64
  // bytes of records.
  EXPECT_FALSE((*first)->range_locked(0, 64));
  // Destroying the first handle gives up its run lock, and only then can the second take it.
  first->reset();
  locked = (*second)->lock_run();
  EXPECT_TRUE(locked.ok()) << locked.message();
  // The 64 bytes keep their length: 16 untouched, 8 written at offset 16, and 40 untouched from
  // offset 24 on.
  EXPECT_EQ(std::string(16, 'u') + "RECORD!!" + std::string(40, 'u'), read("USERS.BBS"));
}

TEST_F(Win32Files, WritesInPlaceAppendsAndReplaces) {
  put("Tolvane.CFG", "a much longer old content");
  // The new text is 5 bytes and the old one 25, so the file must also be cut; otherwise the tail
  // of the old content would follow "rules".
  EXPECT_TRUE(files->write_in_place(at("Tolvane.CFG"), bytes_of("rules")).ok());
  EXPECT_EQ("rules", read("Tolvane.CFG"));

  auto ledger = files->open_append(at("TOLVANE.SNT"));
  ASSERT_TRUE(ledger.ok()) << ledger.message();
  EXPECT_TRUE((*ledger)->append_durably("one\n").ok());
  // A second writer appends while the ledger is open. After "one" the ledger's own writing ended
  // at offset 4, but "three" has to go to offset 8, behind "two": each append goes to the current
  // end of the file, not to a remembered place.
  EXPECT_TRUE(files->append(at("TOLVANE.SNT"), "two\n").ok());
  EXPECT_TRUE((*ledger)->append_durably("three\n").ok());
  // Closed before replace_whole, as Windows can refuse to replace a file that is still open.
  ledger->reset();
  EXPECT_EQ("one\ntwo\nthree\n", read("TOLVANE.SNT"));
  EXPECT_TRUE(files->replace_whole(at("TOLVANE.SNT"), bytes_of("kept\n")).ok());
  EXPECT_EQ("kept\n", read("TOLVANE.SNT"));
  // value_or(0) turns a failed call into 0, which cannot be mistaken for the expected 5.
  EXPECT_EQ(5u, files->file_size(at("TOLVANE.SNT")).value_or(0));
  EXPECT_EQ((std::vector<std::string>{"TOLVANE.SNT", "Tolvane.CFG"}), listed());
}

TEST_F(Win32Files, TellsFilesFoldersAndSameFiles) {
  put("CONFIG.DAT", "c");
  std::filesystem::create_directory(at("NETMAIL"));
  EXPECT_TRUE(files->is_ordinary_file(at("CONFIG.DAT")));
  EXPECT_FALSE(files->is_ordinary_file(at("NETMAIL")));
  EXPECT_TRUE(files->is_folder(at("NETMAIL")));
  Result<std::uint64_t> folder = files->file_size(at("NETMAIL"));
  EXPECT_TRUE(folder.is(Status::Code::kIsFolder));
  EXPECT_EQ(at("NETMAIL") + " is a folder, not a file", folder.message());
  EXPECT_TRUE(files->file_size(at("MISSING")).is(Status::Code::kNotFound));
  // Both separators, and Windows' own case-blind names, lead to one file.
  std::string backslashed = at("config.dat");
  std::replace(backslashed.begin(), backslashed.end(), '/', '\\');
  EXPECT_TRUE(files->same_file(at("CONFIG.DAT"), backslashed));
  EXPECT_FALSE(files->same_file(at("CONFIG.DAT"), at("NETMAIL")));
  Status writable = files->writable_folder(at("NETMAIL"), "the netmail folder");
  EXPECT_TRUE(writable.ok()) << writable.message();
  EXPECT_FALSE(files->writable_folder(at("CONFIG.DAT"), "the netmail folder").ok());
  EXPECT_EQ((std::vector<std::string>{"CONFIG.DAT"}), listed());
  EXPECT_TRUE(files->check_folder(dir).ok());
  EXPECT_TRUE(files->has_own_drives());
}

// Windows' own refusals of the user file say what they mean and what to do.
TEST_F(Win32Files, RefusalsSayWhatToDo) {
  put("USERS.BBS", std::string(1024, 'u'));
  const std::wstring wide = std::filesystem::path(at("USERS.BBS")).wstring();
  {
    // The BBS holding the file open, sharing it with no one.
    HANDLE held = ::CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, held);
    // Share mode 0 above makes Windows refuse every further open, from this process too, until the
    // handle is closed.
    auto refused = files->open_read_write(at("USERS.BBS"));
    EXPECT_FALSE(refused.ok());
    ::CloseHandle(held);
    const std::string& err = refused.message();
    // Only this part of the message is compared, so the path and the system's own wording in front
    // of it may vary.
    EXPECT_NE(std::string::npos, err.find("the BBS or DOSBox; run again when the board is quiet, "
                                          "or schedule the run for a quiet hour)"))
        << err;
  }
  // Wine lets root write a read-only file, so the refusal is made here;
  // where the open is refused, it says the same.
  ASSERT_TRUE(::SetFileAttributesW(wide.c_str(), FILE_ATTRIBUTE_READONLY));
  // The read-only attribute is already set on the file at this point, and the error code is handed
  // in directly, so this text is checked even where the open below succeeds.
  std::vector<std::string> said = {
      win32::failure(at("USERS.BBS"), "cannot open", ERROR_ACCESS_DENIED)};
  if (auto refused = files->open_read_write(at("USERS.BBS")); !refused.ok())
    said.push_back(refused.message());
  ::SetFileAttributesW(wide.c_str(), FILE_ATTRIBUTE_NORMAL);
  // The attribute was cleared first because a plain Windows delete refuses a read-only file, and
  // TearDown has to remove this one.
  for (const std::string& text : said)
    EXPECT_NE(std::string::npos, text.find(": cannot open: Access denied (the file has the "
                                           "read-only attribute; clear it (attrib -r USERS.BBS "
                                           "in its folder"))
        << text;
}

}  // namespace
}  // namespace tolvane
