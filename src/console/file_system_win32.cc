// The file system on Windows. The host (a DOS emulator, or the host's own
// Windows build) keeps its files open while the run works, so every file is
// opened with read and write sharing; Windows' byte-range locks are
// mandatory, which decides how the run lock and the record locks are done.
#include <cstdio>
#include <string>
#include <vector>

#include "console/platform.h"
#include "console/win32_support.h"

namespace tolvane {
namespace {

using win32::failure_status;
using win32::Handle;
using win32::wide_path;

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// The host's own files: it may read and write them meanwhile, but they are
// not to be renamed or deleted under the run.
constexpr DWORD kShareWithHost = FILE_SHARE_READ | FILE_SHARE_WRITE;

bool write_all(HANDLE h, ConstBytes data) {
  std::size_t done = 0;
  while (done < data.size()) {
    DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(data.size() - done, 1u << 30));
    DWORD written = 0;
    if (!::WriteFile(h, data.data() + done, chunk, &written, nullptr)) return false;
    if (written == 0) {
      ::SetLastError(ERROR_DISK_FULL);
      return false;
    }
    done += written;
  }
  return true;
}

ConstBytes as_bytes(std::string_view text) {
  return ConstBytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

// The folder part of a path, as Windows reads it: either separator counts.
std::string folder_part(const std::string& path) {
  std::size_t cut = path.find_last_of("/\\");
  if (cut == std::string::npos) {
    if (path.size() >= 2 && path[1] == ':') return path.substr(0, 2);
    return ".";
  }
  if (cut == 0) return path.substr(0, 1);
  if (cut == 2 && path[1] == ':') return path.substr(0, 3);
  return path.substr(0, cut);
}

std::string beside(const std::string& folder, const char* name) {
  if (!folder.empty() && (folder.back() == '/' || folder.back() == '\\')) return folder + name;
  return folder + "\\" + name;
}

bool is_directory(DWORD attributes) {
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool name_taken_error(DWORD code) {
  return code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS;
}

// A new, empty, exclusively created temporary file beside `path`, named by
// temporary_name() as on every platform.
HANDLE make_temp_beside(const std::string& path, std::string* temp_name, DWORD flags = 0) {
  static unsigned counter = 0;
  const std::string folder = folder_part(path);
  for (int attempt = 0; attempt < 1000; ++attempt) {
    const std::string name =
        temporary_name((static_cast<unsigned>(::GetCurrentProcessId()) << 8) + counter++);
    *temp_name = beside(folder, name.c_str());
    HANDLE h = ::CreateFileW(wide_path(*temp_name).c_str(), GENERIC_WRITE | DELETE, 0, nullptr,
                             CREATE_NEW, FILE_ATTRIBUTE_NORMAL | flags, nullptr);
    if (h != INVALID_HANDLE_VALUE || !name_taken_error(::GetLastError())) return h;
  }
  ::SetLastError(ERROR_FILE_EXISTS);
  return INVALID_HANDLE_VALUE;
}

// "<path>: <what>: not a regular file": a folder, a device or a pipe.
Status not_regular(const std::string& path, const char* what, bool folder) {
  return Status(folder ? Status::Code::kIsFolder : Status::Code::kOther,
                path + ": " + what + ": not a regular file");
}

// Opens an existing file that must be an ordinary one (not a folder, a
// device or a pipe).
Result<HANDLE> open_ordinary(const std::string& path, DWORD access, DWORD share, DWORD disposition,
                             const char* what) {
  HANDLE h = ::CreateFileW(wide_path(path).c_str(), access, share, nullptr, disposition,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    DWORD code = ::GetLastError();
    if (code == ERROR_ACCESS_DENIED && is_directory(::GetFileAttributesW(wide_path(path).c_str())))
      return not_regular(path, what, true);
    return failure_status(path, what, code);
  }
  if (::GetFileType(h) != FILE_TYPE_DISK) {
    ::CloseHandle(h);
    return not_regular(path, what, false);
  }
  return h;
}

OVERLAPPED at_offset(std::uint64_t offset) {
  OVERLAPPED where{};
  where.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
  where.OffsetHigh = static_cast<DWORD>(offset >> 32);
  return where;
}

class Win32RandomAccessFile final : public RandomAccessFile {
 public:
  Win32RandomAccessFile(HANDLE h, std::string path) : h_(h), path_(std::move(path)) {}

  Result<std::size_t> read_at(std::uint64_t offset, Bytes out) override {
    std::size_t done = 0;
    while (done < out.size()) {
      OVERLAPPED where = at_offset(offset + done);
      DWORD got = 0;
      DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(out.size() - done, 1u << 30));
      if (!::ReadFile(h_.get(), out.data() + done, chunk, &got, &where)) {
        DWORD code = ::GetLastError();
        if (code == ERROR_HANDLE_EOF) break;
        return failure_status(path_, "cannot read", code);
      }
      if (got == 0) break;
      done += got;
    }
    return done;
  }

  Status write_at(std::uint64_t offset, ConstBytes data) override {
    OVERLAPPED where = at_offset(offset);
    DWORD written = 0;
    if (!::WriteFile(h_.get(), data.data(), static_cast<DWORD>(data.size()), &written, &where))
      return failure_status(path_, "cannot write", ::GetLastError());
    if (written != data.size())
      return Status(Status::Code::kNoRoom, path_ + ": cannot write: only " +
                                               std::to_string(written) + " of " +
                                               std::to_string(data.size()) + " bytes written");
    return Status();
  }

  // Windows' locks are mandatory: a probe would itself be a lock, and the
  // host's own read or write of that record could fail while it is held. A
  // record the host has locked makes the run's read or write of it fail
  // instead, which the run reports.
  Result<bool> range_held(std::uint64_t, std::uint64_t) override { return false; }

  Status lock_run() override {
    // Byte 2^32, as on every platform: nobody reads or writes there, so
    // this lock stands in no one's way but another run's.
    OVERLAPPED where = at_offset(kRunLockOffset);
    if (::LockFileEx(h_.get(), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0,
                     &where))
      return Status();
    DWORD code = ::GetLastError();
    if (code == ERROR_LOCK_VIOLATION || code == ERROR_IO_PENDING)
      return Status(Status::Code::kBusy, path_ + ": taken by another run");
    return failure_status(path_, "cannot lock", code);
  }

  Status sync() override {
    if (!::FlushFileBuffers(h_.get()))
      return failure_status(path_, "cannot write to disk", ::GetLastError());
    return Status();
  }

 private:
  Handle h_;
  std::string path_;
};

class Win32AppendFile final : public AppendFile {
 public:
  Win32AppendFile(HANDLE h, std::string path) : h_(h), path_(std::move(path)) {}

  Status append_durably(std::string_view text) override {
    if (!write_all(h_.get(), as_bytes(text)) || !::FlushFileBuffers(h_.get()))
      return failure_status(path_, "cannot write", ::GetLastError());
    return Status();
  }

 private:
  Handle h_;
  std::string path_;
};

// Calls `each` for every entry of `dir` but "." and "..". False, with the
// error code, when the folder cannot be read.
template <typename Each>
bool for_each_entry(const std::string& dir, Each each, DWORD* error) {
  std::wstring pattern = wide_path(dir);
  if (pattern.back() != L'\\') pattern += L'\\';
  pattern += L'*';
  WIN32_FIND_DATAW found;
  HANDLE search = ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found,
                                     FindExSearchNameMatch, nullptr, 0);
  if (search == INVALID_HANDLE_VALUE) {
    DWORD code = ::GetLastError();
    // A drive's empty root has not even "." to find.
    if (code == ERROR_FILE_NOT_FOUND) return true;
    *error = code;
    return false;
  }
  do {
    std::wstring_view name(found.cFileName);
    if (name == L"." || name == L"..") continue;
    each(win32::narrow(name), found.dwFileAttributes);
  } while (::FindNextFileW(search, &found));
  DWORD code = ::GetLastError();
  ::FindClose(search);
  if (code != ERROR_NO_MORE_FILES) {
    *error = code;
    return false;
  }
  return true;
}

class Win32FileSystem final : public FileSystem {
 public:
  bool is_ordinary_file(const std::string& path) override {
    DWORD attributes = ::GetFileAttributesW(wide_path(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY) &&
           !(attributes & FILE_ATTRIBUTE_DEVICE);
  }

  bool is_folder(const std::string& path) override {
    return is_directory(::GetFileAttributesW(wide_path(path).c_str()));
  }

  Result<std::uint64_t> file_size(const std::string& path) override {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!::GetFileAttributesExW(wide_path(path).c_str(), GetFileExInfoStandard, &data)) {
      DWORD code = ::GetLastError();
      if (win32::code_of(code) == Status::Code::kNotFound)
        return failure_status(path, "not there", code);
      return Status(win32::code_of(code),
                    path + " cannot be looked at: " + win32::error_text(code));
    }
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
      return Status(Status::Code::kIsFolder, path + " is a folder, not a file");
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DEVICE)
      return Status(Status::Code::kOther, path + " is a device, not a file");
    return (std::uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow;
  }

  Result<std::vector<std::string>> list_names(const std::string& dir) override {
    std::vector<std::string> names;
    DWORD code = 0;
    if (!for_each_entry(
            dir, [&](std::string name, DWORD) { names.push_back(std::move(name)); }, &code))
      return failure_status(dir, "cannot read folder", code);
    return names;
  }

  std::string current_folder() override {
    DWORD n = ::GetCurrentDirectoryW(0, nullptr);
    if (n == 0) return "";
    std::wstring buffer(n, L'\0');
    n = ::GetCurrentDirectoryW(n, buffer.data());
    buffer.resize(n);
    return win32::narrow(buffer);
  }

  Result<std::vector<std::uint8_t>> read_prefix(const std::string& path,
                                                std::size_t max_bytes) override {
    Result<HANDLE> opened =
        open_ordinary(path, GENERIC_READ, kShareAll, OPEN_EXISTING, "cannot open");
    if (!opened.ok()) return opened.status();
    Handle h(*opened);
    std::vector<std::uint8_t> out(max_bytes, 0);
    std::size_t done = 0;
    while (done < max_bytes) {
      DWORD got = 0;
      DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(max_bytes - done, 1u << 30));
      if (!::ReadFile(h.get(), out.data() + done, chunk, &got, nullptr))
        return failure_status(path, "cannot read", ::GetLastError());
      if (got == 0) break;
      done += got;
    }
    out.resize(done);
    return out;
  }

  Result<std::unique_ptr<RandomAccessFile>> open_read_write(const std::string& path) override {
    HANDLE h = ::CreateFileW(wide_path(path).c_str(), GENERIC_READ | GENERIC_WRITE, kShareWithHost,
                             nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      DWORD code = ::GetLastError();
      DWORD attributes = ::GetFileAttributesW(wide_path(path).c_str());
      if (is_directory(attributes)) return not_regular(path, "cannot open", true);
      // A read-only file, or one the account may only read.
      return failure_status(path,
                            code == ERROR_ACCESS_DENIED || code == ERROR_WRITE_PROTECT
                                ? "cannot open for reading and writing"
                                : "cannot open",
                            code);
    }
    auto file = std::make_unique<Win32RandomAccessFile>(h, path);
    if (::GetFileType(h) != FILE_TYPE_DISK) return not_regular(path, "cannot open", false);
    return std::unique_ptr<RandomAccessFile>(std::move(file));
  }

  Result<std::unique_ptr<RandomAccessFile>> open_read_only(const std::string& path) override {
    HANDLE h = ::CreateFileW(wide_path(path).c_str(), GENERIC_READ, kShareWithHost, nullptr,
                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      DWORD code = ::GetLastError();
      if (is_directory(::GetFileAttributesW(wide_path(path).c_str())))
        return not_regular(path, "cannot open", true);
      return failure_status(
          path, code == ERROR_ACCESS_DENIED ? "cannot open for reading" : "cannot open", code);
    }
    auto file = std::make_unique<Win32RandomAccessFile>(h, path);
    if (::GetFileType(h) != FILE_TYPE_DISK) return not_regular(path, "cannot open", false);
    return std::unique_ptr<RandomAccessFile>(std::move(file));
  }

  // Only the read-only attribute is read: the rights of an access list are
  // known for certain only by opening for writing, which a preview never does.
  Status may_write(const std::string& path, const char* what) override {
    DWORD attributes = ::GetFileAttributesW(wide_path(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || is_directory(attributes) ||
        !(attributes & FILE_ATTRIBUTE_READONLY))
      return Status();
    return failure_status(path, what, ERROR_ACCESS_DENIED);
  }

  Status list_ordinary_files(const std::string& dir,
                             const std::function<bool(std::string_view)>& wanted,
                             const std::function<void(std::string_view)>& visit) override {
    DWORD code = 0;
    bool ok = for_each_entry(
        dir,
        [&](const std::string& name, DWORD attributes) {
          if (name.empty() || name[0] == '.' || (attributes & FILE_ATTRIBUTE_DIRECTORY) ||
              (attributes & FILE_ATTRIBUTE_DEVICE) || !wanted(name))
            return;
          visit(name);
        },
        &code);
    if (!ok) return failure_status(dir, "cannot read folder", code);
    return Status();
  }

  Status create_new(const std::string& path, ConstBytes content) override {
    // The content goes into a temporary file first, onto the disk, and only
    // then gets its name, so the name never shows a file that is not
    // complete, even if we are killed or the power fails.
    std::string temp;
    Handle h(make_temp_beside(path, &temp));
    if (!h.valid()) return failure_status(path, "cannot create", ::GetLastError());
    if (!write_all(h.get(), content) || !::FlushFileBuffers(h.get()) || !h.close_now()) {
      Status failed = failure_status(path, "cannot write", ::GetLastError());
      ::DeleteFileW(wide_path(temp).c_str());
      return failed;
    }
    // Without MOVEFILE_REPLACE_EXISTING the rename refuses an existing
    // name of any kind, in one step, on NTFS, FAT and SMB shares alike.
    if (::MoveFileExW(wide_path(temp).c_str(), wide_path(path).c_str(), MOVEFILE_WRITE_THROUGH))
      return Status();
    DWORD code = ::GetLastError();
    if (name_taken_error(code) || code == ERROR_ACCESS_DENIED) {
      // A folder of the name refuses the rename as "access denied".
      bool taken = name_taken_error(code) ||
                   ::GetFileAttributesW(wide_path(path).c_str()) != INVALID_FILE_ATTRIBUTES;
      if (taken) {
        ::DeleteFileW(wide_path(temp).c_str());
        return name_taken(path);
      }
    }
    if (code == ERROR_NOT_SUPPORTED || code == ERROR_INVALID_FUNCTION ||
        code == ERROR_INVALID_PARAMETER) {
      // A share that cannot rename: made in place, exclusively. Complete or
      // absent only as far as the write and its flush go.
      ::DeleteFileW(wide_path(temp).c_str());
      return create_in_place(path, content);
    }
    ::DeleteFileW(wide_path(temp).c_str());
    return failure_status(path, "cannot create", code);
  }

  Status write_in_place(const std::string& path, ConstBytes content) override {
    DWORD attributes = ::GetFileAttributesW(wide_path(path).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) &&
        !(attributes & FILE_ATTRIBUTE_DIRECTORY))
      return Status(Status::Code::kNoPermission, path + ": cannot write: the file is read-only");
    // Opened, never created over: the sysop's file keeps its attributes,
    // its security and its links.
    Result<HANDLE> opened =
        open_ordinary(path, GENERIC_WRITE, kShareWithHost, OPEN_ALWAYS, "cannot write");
    if (!opened.ok()) return opened.status();
    Handle h(*opened);
    LARGE_INTEGER end;
    end.QuadPart = static_cast<LONGLONG>(content.size());
    OVERLAPPED where = at_offset(0);
    DWORD written = 0;
    if (!::WriteFile(h.get(), content.data(), static_cast<DWORD>(content.size()), &written,
                     &where) ||
        written != content.size() || !::SetFilePointerEx(h.get(), end, nullptr, FILE_BEGIN) ||
        !::SetEndOfFile(h.get()) || !::FlushFileBuffers(h.get()) || !h.close_now()) {
      DWORD code = ::GetLastError();
      return failure_status(path, "cannot write", code == 0 ? ERROR_DISK_FULL : code);
    }
    return Status();
  }

  Result<std::unique_ptr<AppendFile>> open_append(const std::string& path) override {
    // FILE_APPEND_DATA alone: every write lands at the end, also when
    // another process has added to the file meanwhile.
    Result<HANDLE> opened = open_ordinary(path, FILE_APPEND_DATA | SYNCHRONIZE, kShareWithHost,
                                          OPEN_ALWAYS, "cannot open for writing");
    if (!opened.ok()) return opened.status();
    return std::unique_ptr<AppendFile>(std::make_unique<Win32AppendFile>(*opened, path));
  }

  Status replace_whole(const std::string& path, ConstBytes content) override {
    std::string temp;
    Handle h(make_temp_beside(path, &temp));
    if (!h.valid()) return failure_status(path, "cannot write", ::GetLastError());
    if (!write_all(h.get(), content) || !::FlushFileBuffers(h.get()) || !h.close_now() ||
        !::MoveFileExW(wide_path(temp).c_str(), wide_path(path).c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      Status failed = failure_status(path, "cannot write", ::GetLastError());
      ::DeleteFileW(wide_path(temp).c_str());
      return failed;
    }
    return Status();
  }

  Status remove_file(const std::string& path) override {
    if (::DeleteFileW(wide_path(path).c_str())) return Status();
    return failure_status(path, "cannot remove", ::GetLastError());
  }

  Status writable_folder(const std::string& dir, const std::string& what) override {
    DWORD attributes = ::GetFileAttributesW(wide_path(dir).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
      return failure_status(dir, ("cannot use " + what).c_str(), ::GetLastError());
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY))
      return Status(Status::Code::kOther, dir + ": cannot use " + what + ": not a folder");
    // Windows' rights are too many to read off: a file made and dropped at
    // once answers for them all.
    std::string temp;
    Handle probe(make_temp_beside(beside(dir, "X"), &temp, FILE_FLAG_DELETE_ON_CLOSE));
    if (!probe.valid())
      return failure_status(dir, ("cannot write into " + what).c_str(), ::GetLastError());
    return Status();
  }

  Status append(const std::string& path, std::string_view text) override {
    Result<HANDLE> opened = open_ordinary(path, FILE_APPEND_DATA | SYNCHRONIZE, kShareWithHost,
                                          OPEN_ALWAYS, "cannot open");
    if (!opened.ok()) return opened.status();
    Handle h(*opened);
    if (!write_all(h.get(), as_bytes(text)) || !h.close_now())
      return failure_status(path, "cannot write", ::GetLastError());
    return Status();
  }

  Result<DiskSpace> free_space(const std::string& dir) override {
    // A share's root needs its closing separator; any folder takes one.
    std::wstring wide = wide_path(dir);
    if (wide.back() != L'\\') wide += L'\\';
    ULARGE_INTEGER available{}, total{}, free_in_all{};
    // What this account may still write there: a disk quota is counted.
    if (!::GetDiskFreeSpaceExW(wide.c_str(), &available, &total, &free_in_all))
      return failure_status(dir, "cannot tell the room left", ::GetLastError());
    if (total.QuadPart == 0)
      return Status(Status::Code::kOther, dir + ": cannot tell the room left: no figures");
    DiskSpace space;
    space.available = available.QuadPart;
    std::vector<wchar_t> volume(wide.size() + MAX_PATH + 1);
    if (::GetVolumePathNameW(wide.c_str(), volume.data(), static_cast<DWORD>(volume.size()))) {
      space.mount = win32::narrow(volume.data());
      for (char& c : space.mount)
        if (c == '\\') c = '/';
    }
    return space;
  }

  bool same_file(const std::string& a, const std::string& b) override {
    BY_HANDLE_FILE_INFORMATION first, second;
    return identify(a, &first) && identify(b, &second) &&
           first.dwVolumeSerialNumber == second.dwVolumeSerialNumber &&
           first.nFileIndexHigh == second.nFileIndexHigh &&
           first.nFileIndexLow == second.nFileIndexLow;
  }

  Result<FileIdentity> file_identity(const std::string& path) override {
    BY_HANDLE_FILE_INFORMATION info;
    if (!identify(path, &info)) return failure_status(path, "cannot look at", ::GetLastError());
    return FileIdentity{info.dwVolumeSerialNumber,
                        (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow,
                        info.nNumberOfLinks};
  }

  // The user file of a DOS host is reached by its path on Windows; a
  // symbolic link there is rare, and CreateFileW follows it anyway.
  std::string resolve_link(const std::string& path) override { return path; }

  bool has_own_drives() override { return true; }
  char separator() override { return '\\'; }

  // Windows has no root to guard against: a run acts as the account that
  // started it.
  Status check_folder(const std::string&) override { return Status(); }

 private:
  static bool identify(const std::string& path, BY_HANDLE_FILE_INFORMATION* info) {
    Handle h(::CreateFileW(wide_path(path).c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    return h.valid() && ::GetFileInformationByHandle(h.get(), info);
  }

  static Status name_taken(const std::string& path) {
    return failure_status(path, "cannot create", ERROR_FILE_EXISTS);
  }

  Status create_in_place(const std::string& path, ConstBytes content) {
    Handle h(::CreateFileW(wide_path(path).c_str(), GENERIC_WRITE | DELETE, 0, nullptr,
                           CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!h.valid()) {
      DWORD code = ::GetLastError();
      if (name_taken_error(code)) return name_taken(path);
      return failure_status(path, "cannot create", code);
    }
    if (!write_all(h.get(), content) || !::FlushFileBuffers(h.get())) {
      Status failed = failure_status(path, "cannot write", ::GetLastError());
      FILE_DISPOSITION_INFO drop{TRUE};
      ::SetFileInformationByHandle(h.get(), FileDispositionInfo, &drop, sizeof drop);
      return failed;
    }
    return Status();
  }
};

}  // namespace

std::unique_ptr<FileSystem> make_file_system() { return std::make_unique<Win32FileSystem>(); }

bool is_path_separator(char c) { return c == '/' || c == '\\'; }

}  // namespace tolvane
