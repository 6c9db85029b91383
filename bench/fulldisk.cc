// Preloaded into the batch run by tolvane-bench-season on the nights its
// disk is full: the disk has room for a message but not for a line in the
// ledger. The file system reports 48 KiB free (statvfs), and every write
// to a file named TOLVANE.SNT fails with ENOSPC, as on a disk that a
// message's blocks filled. Never used outside the benchmark.
#include <dlfcn.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

constexpr unsigned long kBlock = 4096;
constexpr unsigned long kFreeBlocks = 12;  // 48 KiB

bool is_ledger(int fd) {
  char link[64], target[4096];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t n = ::readlink(link, target, sizeof target - 1);
  if (n < 12) return false;
  target[n] = '\0';
  return std::strcmp(target + n - 12, "/TOLVANE.SNT") == 0;
}

void nearly_full(struct statvfs* figures) {
  figures->f_bsize = figures->f_frsize = kBlock;
  if (figures->f_blocks < kFreeBlocks) figures->f_blocks = kFreeBlocks * 1000;
  figures->f_bfree = figures->f_bavail = kFreeBlocks;
}

template <typename F>
F next(const char* name) {
  return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

int statvfs(const char* path, struct statvfs* figures) {
  static auto real = next<int (*)(const char*, struct statvfs*)>("statvfs");
  const int rc = real(path, figures);
  if (rc == 0) nearly_full(figures);
  return rc;
}

int statvfs64(const char* path, struct statvfs64* figures) {
  static auto real = next<int (*)(const char*, struct statvfs64*)>("statvfs64");
  const int rc = real(path, figures);
  if (rc == 0) {
    figures->f_bsize = figures->f_frsize = kBlock;
    if (figures->f_blocks < kFreeBlocks) figures->f_blocks = kFreeBlocks * 1000;
    figures->f_bfree = figures->f_bavail = kFreeBlocks;
  }
  return rc;
}

int fstatvfs(int fd, struct statvfs* figures) {
  static auto real = next<int (*)(int, struct statvfs*)>("fstatvfs");
  const int rc = real(fd, figures);
  if (rc == 0) nearly_full(figures);
  return rc;
}

ssize_t write(int fd, const void* data, size_t size) {
  static auto real = next<ssize_t (*)(int, const void*, size_t)>("write");
  if (is_ledger(fd)) {
    errno = ENOSPC;
    return -1;
  }
  return real(fd, data, size);
}

}  // extern "C"
