// Files and folders as the program needs them. The POSIX implementation is
// in file_system_posix.cc; tests use an in-memory one with injected faults.
//
// Every answer that can fail is a Status, or a Result that holds the value
// or the Status: its kind says what went wrong (missing, a folder, refused,
// full, ...) and its message is "<path>: <what failed>: <reason>", ready to
// be printed after the program's name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/byte_field.h"
#include "base/status.h"

namespace tolvane {

// A file opened for reading and writing in place; never created, never
// truncated, never lengthened by the program.
class RandomAccessFile {
 public:
  virtual ~RandomAccessFile() = default;
  // Reads up to out.size() bytes at `offset`: the count read, 0 at the end.
  virtual Result<std::size_t> read_at(std::uint64_t offset, Bytes out) = 0;
  // Writes all of `data` at `offset` with a single write, or fails.
  virtual Status write_at(std::uint64_t offset, ConstBytes data) = 0;
  // Whether another process holds a lock on any byte of the range, or an
  // exclusive lock on the whole file (a host or DOS emulator that locks the
  // file with flock). The DOS emulators turn the host's record locks into
  // such locks. The probe itself takes no lock. A failure where the system
  // does not say (the list of flock locks cannot be read, the probe is
  // refused): its message says why and how to put it right, and a record
  // may be held without the run seeing it.
  virtual Result<bool> range_held(std::uint64_t offset, std::uint64_t length) = 0;
  // Held, or cannot be told: the cautious answer.
  bool range_locked(std::uint64_t offset, std::uint64_t length) {
    Result<bool> held = range_held(offset, length);
    return !held.ok() || *held;
  }
  // Takes the one-run-at-a-time lock on this file without waiting: a write
  // lock on one byte far beyond any record and beyond every lock a DOS
  // program can take, held by this open file until it is closed. kBusy when
  // another run holds it (a lock on exactly that byte); kLocked when
  // another program's lock covers it, the message saying which lock and,
  // where the system tells, which process holds it. No record is ever
  // locked.
  virtual Status lock_run() = 0;
  // Makes what was written durable; also reports a failed delayed write.
  virtual Status sync() = 0;
};

// A file kept open to add lines at its end, each on the disk before the
// call returns.
class AppendFile {
 public:
  virtual ~AppendFile() = default;
  virtual Status append_durably(std::string_view text) = 0;
};

// Which file a path reaches: its device and its number there, and how many
// names (hard links) it has.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t file = 0;
  std::uint64_t links = 1;
};

// The room left on a file system, as the system reports it.
struct DiskSpace {
  std::uint64_t available = 0;  // bytes this process may still write there
  std::string mount;            // where it is mounted (for messages); "" when unknown
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // The host's "find first" for ordinary files: a regular file or a link to
  // one. Folders, devices, sockets and FIFOs are not found.
  virtual bool is_ordinary_file(const std::string& path) = 0;

  // A folder, or a link to one.
  virtual bool is_folder(const std::string& path) = 0;

  // The size of an ordinary file (a link to one followed). Otherwise what
  // stands at `path`, said so that a message can tell why it cannot be
  // read: kNotFound when nothing is there; else the message is "<path>
  // <what it is>", such as "<path> is a folder, not a file" (kIsFolder) or
  // "<path> cannot be looked at: Permission denied".
  virtual Result<std::uint64_t> file_size(const std::string& path) = 0;

  // The names of everything in `dir`: files, folders, links, dot-files; "."
  // and ".." left out.
  virtual Result<std::vector<std::string>> list_names(const std::string& dir) = 0;

  // The current folder as an absolute path, or "" when it cannot be told.
  virtual std::string current_folder() = 0;

  // Reads at most `max_bytes` from the start of an ordinary file.
  virtual Result<std::vector<std::uint8_t>> read_prefix(const std::string& path,
                                                       std::size_t max_bytes) = 0;

  // Opens an existing regular file for reading and writing.
  virtual Result<std::unique_ptr<RandomAccessFile>> open_read_write(const std::string& path) = 0;

  // Opens an existing regular file for reading only, as a preview reads the
  // user file: never for writing, and never in a way that could wait (a FIFO
  // put in the file's place). Its write_at always fails.
  virtual Result<std::unique_ptr<RandomAccessFile>> open_read_only(const std::string& path) = 0;

  // Whether this process could write `path` (an existing file), or make a
  // file of that name where none is, found out without opening anything for
  // writing. A failure says it as the write itself would: "<path>: <what>:
  // <reason>", `what` being the failing open's words ("cannot open for
  // writing").
  virtual Status may_write(const std::string& path, const char* what) = 0;

  // Calls `visit` with the name of every ordinary file in `dir` whose name
  // `wanted` accepts. Dot-files are never offered. The folder is read once.
  virtual Status list_ordinary_files(const std::string& dir,
                                     const std::function<bool(std::string_view)>& wanted,
                                     const std::function<void(std::string_view)>& visit) = 0;

  // Creates `path` holding exactly `content`, only if nothing of that name
  // exists: an existing file, folder or link is never touched (kExists).
  // The name shows the whole content or nothing, also when the program is
  // killed, and the file is on the disk before the call returns.
  virtual Status create_new(const std::string& path, ConstBytes content) = 0;

  // Writes `content` over an existing file at offset 0 in one write, cuts
  // it to that length and makes it durable; the file keeps its owner, mode
  // and links. A missing file is created. A write this small lies within
  // one page and one sector, so an interrupted save leaves the old bytes.
  virtual Status write_in_place(const std::string& path, ConstBytes content) = 0;

  // Opens a regular file to append to, creating it when missing (the new
  // name is on the disk before the call returns).
  virtual Result<std::unique_ptr<AppendFile>> open_append(const std::string& path) = 0;

  // Replaces `path` by a file holding exactly `content`: afterwards the name
  // shows the old file or the new one whole, also after a power cut.
  virtual Status replace_whole(const std::string& path, ConstBytes content) = 0;

  // Removes an ordinary file.
  virtual Status remove_file(const std::string& path) = 0;

  // Done when `dir` is a folder that this process may create files in.
  // `what` is the folder as the caller's messages call it ("the netmail
  // folder"): the error says "DIR: cannot use WHAT: ..." or "DIR: cannot
  // write into WHAT: ...".
  virtual Status writable_folder(const std::string& dir, const std::string& what) = 0;

  // Appends `text` to `path`, creating it when missing.
  virtual Status append(const std::string& path, std::string_view text) = 0;

  // The room on the file system that holds `dir`. A failure where the
  // system gives no figures: the call fails, or it reports no blocks at all
  // (some FUSE and network mounts). On POSIX a disk quota is not seen.
  virtual Result<DiskSpace> free_space(const std::string& dir) = 0;

  // True when both paths name one file or one folder (links followed, by
  // device and inode or what the system has for them); false when either is
  // missing.
  virtual bool same_file(const std::string& a, const std::string& b) = 0;

  // The identity of the file `path` reaches (links followed); a failure
  // when it cannot be looked at, or the system gives no numbers for files.
  virtual Result<FileIdentity> file_identity(const std::string& path) = 0;

  // `path` with the symbolic links its last name is followed to, until a
  // name that is no link (or a link that cannot be read): a relative link
  // counts from the link's folder. `path` itself when it is no link.
  virtual std::string resolve_link(const std::string& path) = 0;

  // True where the system has drive letters and network paths of its own
  // (Windows): a host's drive that no --drive option maps is the real drive.
  virtual bool has_own_drives() { return false; }

  // The separator the system writes between names, in the paths the run
  // makes and shows: "/", or "\" on Windows, where a sysop reads and types
  // paths with it.
  virtual char separator() { return '/'; }

  // Started as root, a run reads and writes only in folders where no other
  // account can put a file or a link under its feet: the folder must belong
  // to the account the run acts for or to root, no other account may write
  // in it, and its group only where that is the account's own group. The
  // folder is opened once and checked on that descriptor; from then on the
  // names in it are opened beneath the descriptor. A folder that fails is
  // named in the message with what is wrong and how to put it right. A run
  // not started as root needs no such check: always done.
  virtual Status check_folder(const std::string& dir) = 0;
};

// How much of `path` names the root it starts from: 1 for "/"; where the
// system has drives of its own also 2 for "C:/..." and the whole
// "\\server\share" of a network path. 0 for a path relative to the current
// folder.
std::size_t path_root_length(FileSystem& files, std::string_view path);

// True for a character that separates the names of a path on this system:
// "/", and on Windows "\" as well. On POSIX "\" is part of a name.
bool is_path_separator(char c);

// The place of the last separator in `path`, or npos.
std::size_t last_separator(std::string_view path);

// The folder part of `path`: "." for a bare name, "/" for a name at the root.
std::string folder_of(const std::string& path);

// The last name of `path`, after its last separator.
std::string name_of(const std::string& path);

// `name` in the folder of `path`, that folder written as `path` writes it:
// just `name` where `path` is a bare name.
std::string path_beside(const std::string& path, const std::string& name);

// `name` in `folder`, with the system's separator between them where the
// folder does not end in one ("C:" then stands for the drive's root); just
// `name` for no folder.
std::string join_path(FileSystem& files, const std::string& folder, const std::string& name);

// `folder` as a folder is shown and names are appended to it: ending in a
// separator (the system's own where one is added); empty stays empty.
std::string folder_with_separator(FileSystem& files, std::string folder);

// `path` as an absolute path, for messages and the log that must be read
// without knowing the folder the run was started in, and to compare two
// spellings of a file that is not there yet: "." and ".." resolved in the
// text as the shell's cd takes them, written with the system's separator.
// `path` as it is where the current folder cannot be told.
std::string absolute_path(FileSystem& files, const std::string& path);

// Finds `path` the way DOS and OS/2 find names: each name along it exactly
// as written first, then ignoring letter case. The path to use: the names
// found, and from the first name that is not there on, the rest as written
// (so a new file gets the name it was given). Fails only where a name is not
// there as written but several names differ from it only in letter case;
// the message names them. Where the name as written is there beside others
// that differ from it only in letter case, it is used, and `warning` (when
// given and still empty) names them all: a sysop may be looking at the other.
Result<std::string> find_ignoring_case(FileSystem& files, const std::string& path,
                                       std::string* warning = nullptr);

// True for the names this program gives its temporary files (TV, six hex
// digits, .TMP, in any letter case): a killed run may leave one behind.
bool is_temporary_name(std::string_view name);
// The name of temporary file `number` (its low 24 bits): TV1A2B03.TMP. A
// plain upper-case DOS name, which neither the host's "*.MSG" search nor ours
// matches and which a FAT file system takes as it is: a long name, or a
// dot-file, needs extra directory entries, which at least one FAT driver
// (fusefat) loses when the file is renamed.
std::string temporary_name(unsigned number);

// The byte the run lock takes in the user file: 2^32, beyond every record of
// a DOS user file and beyond the 32-bit offsets of every lock a DOS program
// can ask for.
inline constexpr std::uint64_t kRunLockOffset = std::uint64_t{1} << 32;

// Whether `name` matches the wildcard `pattern` as Windows' own commands
// match it: "*" any run of characters, "?" any one, letter case ignored;
// "*.*" also matches a name without a dot.
bool wildcard_matches(std::string_view pattern, std::string_view name);

// Number order of file names: a name that starts with a number comes by
// that number (2.MSG before 10.MSG) and before one that does not; the rest
// by name.
bool number_order_before(std::string_view a, std::string_view b);

}  // namespace tolvane
