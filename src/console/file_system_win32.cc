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

using win32::failure;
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

// Opens an existing file that must be an ordinary one (not a folder, a
// device or a pipe).
HANDLE open_ordinary(const std::string& path, DWORD access, DWORD share, DWORD disposition,
                     std::string* err, const char* what, bool* created = nullptr) {
  HANDLE h = ::CreateFileW(wide_path(path).c_str(), access, share, nullptr, disposition,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    DWORD code = ::GetLastError();
    if (code == ERROR_ACCESS_DENIED && is_directory(::GetFileAttributesW(wide_path(path).c_str())))
      *err = path + ": " + what + ": not a regular file";
    else
      *err = failure(path, what, code);
    return h;
  }
  if (created != nullptr) *created = ::GetLastError() != ERROR_ALREADY_EXISTS;
  if (::GetFileType(h) != FILE_TYPE_DISK) {
    ::CloseHandle(h);
    *err = path + ": " + what + ": not a regular file";
    return INVALID_HANDLE_VALUE;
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

  long long read_at(std::uint64_t offset, Bytes out, std::string* err) override {
    std::size_t done = 0;
    while (done < out.size()) {
      OVERLAPPED where = at_offset(offset + done);
      DWORD got = 0;
      DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(out.size() - done, 1u << 30));
      if (!::ReadFile(h_.get(), out.data() + done, chunk, &got, &where)) {
        DWORD code = ::GetLastError();
        if (code == ERROR_HANDLE_EOF) break;
        *err = failure(path_, "cannot read", code);
        return -1;
      }
      if (got == 0) break;
      done += got;
    }
    return static_cast<long long>(done);
  }

  bool write_at(std::uint64_t offset, ConstBytes data, std::string* err) override {
    OVERLAPPED where = at_offset(offset);
    DWORD written = 0;
    if (!::WriteFile(h_.get(), data.data(), static_cast<DWORD>(data.size()), &written, &where)) {
      *err = failure(path_, "cannot write", ::GetLastError());
      return false;
    }
    if (written != data.size()) {
      *err = path_ + ": cannot write: only " + std::to_string(written) + " of " +
             std::to_string(data.size()) + " bytes written";
      return false;
    }
    return true;
  }

  // Windows' locks are mandatory: a probe would itself be a lock, and the
  // host's own read or write of that record could fail while it is held. A
  // record the host has locked makes the run's read or write of it fail
  // instead, which the run reports.
  LockState range_lock_state(std::uint64_t, std::uint64_t, std::string*) override {
    return LockState::kFree;
  }

  LockResult lock_run(std::string* err) override {
    // Byte 2^32, as on every platform: nobody reads or writes there, so
    // this lock stands in no one's way but another run's.
    OVERLAPPED where = at_offset(kRunLockOffset);
    if (::LockFileEx(h_.get(), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0,
                     &where))
      return LockResult::kLocked;
    DWORD code = ::GetLastError();
    if (code == ERROR_LOCK_VIOLATION || code == ERROR_IO_PENDING) return LockResult::kBusy;
    *err = failure(path_, "cannot lock", code);
    return LockResult::kFailed;
  }

  bool sync(std::string* err) override {
    if (!::FlushFileBuffers(h_.get())) {
      *err = failure(path_, "cannot write to disk", ::GetLastError());
      return false;
    }
    return true;
  }

 private:
  Handle h_;
  std::string path_;
};

class Win32AppendFile final : public AppendFile {
 public:
  Win32AppendFile(HANDLE h, std::string path) : h_(h), path_(std::move(path)) {}

  bool append_durably(std::string_view text, std::string* err) override {
    if (!write_all(h_.get(), as_bytes(text)) || !::FlushFileBuffers(h_.get())) {
      *err = failure(path_, "cannot write", ::GetLastError());
      return false;
    }
    return true;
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

  std::string why_not_a_file(const std::string& path) override {
    DWORD attributes = ::GetFileAttributesW(wide_path(path).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
      if (attributes & FILE_ATTRIBUTE_DIRECTORY) return "is a folder, not a file";
      if (attributes & FILE_ATTRIBUTE_DEVICE) return "is a device, not a file";
      return "";
    }
    DWORD code = ::GetLastError();
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND ||
        code == ERROR_INVALID_NAME || code == ERROR_BAD_NETPATH)
      return "";
    return "cannot be looked at: " + win32::error_text(code);
  }

  std::optional<std::uint64_t> file_size(const std::string& path) override {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!::GetFileAttributesExW(wide_path(path).c_str(), GetFileExInfoStandard, &data) ||
        (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
      return std::nullopt;
    return (std::uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow;
  }

  bool list_names(const std::string& dir, std::vector<std::string>* names) override {
    names->clear();
    DWORD ignored = 0;
    return for_each_entry(
        dir, [&](std::string name, DWORD) { names->push_back(std::move(name)); }, &ignored);
  }

  std::string current_folder() override {
    DWORD n = ::GetCurrentDirectoryW(0, nullptr);
    if (n == 0) return "";
    std::wstring buffer(n, L'\0');
    n = ::GetCurrentDirectoryW(n, buffer.data());
    buffer.resize(n);
    return win32::narrow(buffer);
  }

  bool read_prefix(const std::string& path, std::size_t max_bytes,
                   std::vector<std::uint8_t>* out, std::string* err) override {
    Handle h(open_ordinary(path, GENERIC_READ, kShareAll, OPEN_EXISTING, err, "cannot open"));
    if (!h.valid()) return false;
    out->assign(max_bytes, 0);
    std::size_t done = 0;
    while (done < max_bytes) {
      DWORD got = 0;
      DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(max_bytes - done, 1u << 30));
      if (!::ReadFile(h.get(), out->data() + done, chunk, &got, nullptr)) {
        *err = failure(path, "cannot read", ::GetLastError());
        return false;
      }
      if (got == 0) break;
      done += got;
    }
    out->resize(done);
    return true;
  }

  std::unique_ptr<RandomAccessFile> open_read_write(const std::string& path,
                                                    std::string* err) override {
    HANDLE h = ::CreateFileW(wide_path(path).c_str(), GENERIC_READ | GENERIC_WRITE, kShareWithHost,
                             nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      DWORD code = ::GetLastError();
      DWORD attributes = ::GetFileAttributesW(wide_path(path).c_str());
      if (is_directory(attributes)) {
        *err = path + ": cannot open: not a regular file";
      } else {
        // A read-only file, or one the account may only read.
        *err = failure(path,
                       code == ERROR_ACCESS_DENIED || code == ERROR_WRITE_PROTECT
                           ? "cannot open for reading and writing"
                           : "cannot open",
                       code);
      }
      return nullptr;
    }
    auto file = std::make_unique<Win32RandomAccessFile>(h, path);
    if (::GetFileType(h) != FILE_TYPE_DISK) {
      *err = path + ": cannot open: not a regular file";
      return nullptr;
    }
    return file;
  }

  std::unique_ptr<RandomAccessFile> open_read_only(const std::string& path,
                                                   std::string* err) override {
    HANDLE h = ::CreateFileW(wide_path(path).c_str(), GENERIC_READ, kShareWithHost, nullptr,
                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      DWORD code = ::GetLastError();
      if (is_directory(::GetFileAttributesW(wide_path(path).c_str())))
        *err = path + ": cannot open: not a regular file";
      else
        *err = failure(path, code == ERROR_ACCESS_DENIED ? "cannot open for reading" : "cannot open",
                       code);
      return nullptr;
    }
    auto file = std::make_unique<Win32RandomAccessFile>(h, path);
    if (::GetFileType(h) != FILE_TYPE_DISK) {
      *err = path + ": cannot open: not a regular file";
      return nullptr;
    }
    return file;
  }

  // Only the read-only attribute is read: the rights of an access list are
  // known for certain only by opening for writing, which a preview never does.
  bool may_write(const std::string& path, const char* what, std::string* err) override {
    DWORD attributes = ::GetFileAttributesW(wide_path(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || is_directory(attributes) ||
        !(attributes & FILE_ATTRIBUTE_READONLY))
      return true;
    *err = failure(path, what, ERROR_ACCESS_DENIED);
    return false;
  }

  bool list_ordinary_files(const std::string& dir,
                           const std::function<bool(std::string_view)>& wanted,
                           const std::function<void(std::string_view)>& visit,
                           std::string* err) override {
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
    if (!ok) *err = failure(dir, "cannot read folder", code);
    return ok;
  }

  CreateResult create_new(const std::string& path, ConstBytes content,
                          std::string* err) override {
    // The content goes into a temporary file first, onto the disk, and only
    // then gets its name, so the name never shows a file that is not
    // complete, even if we are killed or the power fails.
    std::string temp;
    Handle h(make_temp_beside(path, &temp));
    if (!h.valid()) {
      *err = failure(path, "cannot create", ::GetLastError());
      return CreateResult::kFailed;
    }
    if (!write_all(h.get(), content) || !::FlushFileBuffers(h.get()) || !h.close_now()) {
      *err = failure(path, "cannot write", ::GetLastError());
      ::DeleteFileW(wide_path(temp).c_str());
      return CreateResult::kFailed;
    }
    // Without MOVEFILE_REPLACE_EXISTING the rename refuses an existing
    // name of any kind, in one step, on NTFS, FAT and SMB shares alike.
    if (::MoveFileExW(wide_path(temp).c_str(), wide_path(path).c_str(), MOVEFILE_WRITE_THROUGH))
      return CreateResult::kCreated;
    DWORD code = ::GetLastError();
    if (name_taken_error(code) || code == ERROR_ACCESS_DENIED) {
      // A folder of the name refuses the rename as "access denied".
      bool taken = name_taken_error(code) ||
                   ::GetFileAttributesW(wide_path(path).c_str()) != INVALID_FILE_ATTRIBUTES;
      if (taken) {
        ::DeleteFileW(wide_path(temp).c_str());
        return CreateResult::kNameTaken;
      }
    }
    if (code == ERROR_NOT_SUPPORTED || code == ERROR_INVALID_FUNCTION ||
        code == ERROR_INVALID_PARAMETER) {
      // A share that cannot rename: made in place, exclusively. Complete or
      // absent only as far as the write and its flush go.
      ::DeleteFileW(wide_path(temp).c_str());
      return create_in_place(path, content, err);
    }
    *err = failure(path, "cannot create", code);
    ::DeleteFileW(wide_path(temp).c_str());
    return CreateResult::kFailed;
  }

  bool write_in_place(const std::string& path, ConstBytes content,
                      std::string* err) override {
    DWORD attributes = ::GetFileAttributesW(wide_path(path).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) &&
        !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
      *err = path + ": cannot write: the file is read-only";
      return false;
    }
    // Opened, never created over: the sysop's file keeps its attributes,
    // its security and its links.
    Handle h(open_ordinary(path, GENERIC_WRITE, kShareWithHost, OPEN_ALWAYS, err,
                           "cannot write"));
    if (!h.valid()) return false;
    LARGE_INTEGER end;
    end.QuadPart = static_cast<LONGLONG>(content.size());
    OVERLAPPED where = at_offset(0);
    DWORD written = 0;
    if (!::WriteFile(h.get(), content.data(), static_cast<DWORD>(content.size()), &written,
                     &where) ||
        written != content.size() || !::SetFilePointerEx(h.get(), end, nullptr, FILE_BEGIN) ||
        !::SetEndOfFile(h.get()) || !::FlushFileBuffers(h.get()) || !h.close_now()) {
      DWORD code = ::GetLastError();
      *err = failure(path, "cannot write", code == 0 ? ERROR_DISK_FULL : code);
      return false;
    }
    return true;
  }

  std::unique_ptr<AppendFile> open_append(const std::string& path, std::string* err) override {
    // FILE_APPEND_DATA alone: every write lands at the end, also when
    // another process has added to the file meanwhile.
    HANDLE h = open_ordinary(path, FILE_APPEND_DATA | SYNCHRONIZE, kShareWithHost, OPEN_ALWAYS,
                             err, "cannot open for writing");
    if (h == INVALID_HANDLE_VALUE) return nullptr;
    return std::make_unique<Win32AppendFile>(h, path);
  }

  bool replace_whole(const std::string& path, ConstBytes content, std::string* err) override {
    std::string temp;
    Handle h(make_temp_beside(path, &temp));
    if (!h.valid()) {
      *err = failure(path, "cannot write", ::GetLastError());
      return false;
    }
    if (!write_all(h.get(), content) || !::FlushFileBuffers(h.get()) || !h.close_now() ||
        !::MoveFileExW(wide_path(temp).c_str(), wide_path(path).c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      *err = failure(path, "cannot write", ::GetLastError());
      ::DeleteFileW(wide_path(temp).c_str());
      return false;
    }
    return true;
  }

  bool remove_file(const std::string& path, std::string* err) override {
    if (::DeleteFileW(wide_path(path).c_str())) return true;
    *err = failure(path, "cannot remove", ::GetLastError());
    return false;
  }

  bool writable_folder(const std::string& dir, const std::string& what,
                       std::string* err) override {
    DWORD attributes = ::GetFileAttributesW(wide_path(dir).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
      *err = failure(dir, ("cannot use " + what).c_str(), ::GetLastError());
      return false;
    }
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
      *err = dir + ": cannot use " + what + ": not a folder";
      return false;
    }
    // Windows' rights are too many to read off: a file made and dropped at
    // once answers for them all.
    std::string temp;
    Handle probe(make_temp_beside(beside(dir, "X"), &temp, FILE_FLAG_DELETE_ON_CLOSE));
    if (!probe.valid()) {
      *err = failure(dir, ("cannot write into " + what).c_str(), ::GetLastError());
      return false;
    }
    return true;
  }

  bool append(const std::string& path, std::string_view text, std::string* err) override {
    Handle h(open_ordinary(path, FILE_APPEND_DATA | SYNCHRONIZE, kShareWithHost, OPEN_ALWAYS, err,
                           "cannot open"));
    if (!h.valid()) return false;
    if (!write_all(h.get(), as_bytes(text)) || !h.close_now()) {
      *err = failure(path, "cannot write", ::GetLastError());
      return false;
    }
    return true;
  }

  std::optional<DiskSpace> free_space(const std::string& dir) override {
    // A share's root needs its closing separator; any folder takes one.
    std::wstring wide = wide_path(dir);
    if (wide.back() != L'\\') wide += L'\\';
    ULARGE_INTEGER available{}, total{}, free_in_all{};
    // What this account may still write there: a disk quota is counted.
    if (!::GetDiskFreeSpaceExW(wide.c_str(), &available, &total, &free_in_all) ||
        total.QuadPart == 0)
      return std::nullopt;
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

  std::optional<FileIdentity> file_identity(const std::string& path) override {
    BY_HANDLE_FILE_INFORMATION info;
    if (!identify(path, &info)) return std::nullopt;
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
  bool check_folder(const std::string&, std::string*) override { return true; }

 private:
  static bool identify(const std::string& path, BY_HANDLE_FILE_INFORMATION* info) {
    Handle h(::CreateFileW(wide_path(path).c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    return h.valid() && ::GetFileInformationByHandle(h.get(), info);
  }

  CreateResult create_in_place(const std::string& path, ConstBytes content, std::string* err) {
    Handle h(::CreateFileW(wide_path(path).c_str(), GENERIC_WRITE | DELETE, 0, nullptr,
                           CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!h.valid()) {
      DWORD code = ::GetLastError();
      if (name_taken_error(code)) return CreateResult::kNameTaken;
      *err = failure(path, "cannot create", code);
      return CreateResult::kFailed;
    }
    if (!write_all(h.get(), content) || !::FlushFileBuffers(h.get())) {
      *err = failure(path, "cannot write", ::GetLastError());
      FILE_DISPOSITION_INFO drop{TRUE};
      ::SetFileInformationByHandle(h.get(), FileDispositionInfo, &drop, sizeof drop);
      return CreateResult::kFailed;
    }
    return CreateResult::kCreated;
  }
};

}  // namespace

std::unique_ptr<FileSystem> make_file_system() { return std::make_unique<Win32FileSystem>(); }

bool is_path_separator(char c) { return c == '/' || c == '\\'; }

}  // namespace tolvane
