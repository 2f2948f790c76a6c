#include "patchtool/fileio.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "core/common/sha256.h"

void ptool_prefault(void* buffer, size_t length) {
#ifdef MADV_POPULATE_WRITE
  constexpr size_t kPage = 4096;
  if (!buffer || length < (size_t(256) << 10)) return;
  uintptr_t from = (reinterpret_cast<uintptr_t>(buffer) + kPage - 1) & ~uintptr_t(kPage - 1);
  uintptr_t to = (reinterpret_cast<uintptr_t>(buffer) + length) & ~uintptr_t(kPage - 1);
  if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);  // a hint: failure is harmless
#else
  (void)buffer, (void)length;
#endif
}

uint8_t* ptool_read_file(const char* path, int64_t* size) {
  if (size) *size = 0;
  if (!path || !*path) return nullptr;
  std::FILE* f = std::fopen(path, "rb");
  if (!f) return nullptr;
  struct stat st;
  // Only regular files have a size to read; a folder opens but cannot be read.
  if (fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0 ||
      static_cast<uint64_t>(st.st_size) > SIZE_MAX - 4) {
    std::fclose(f);
    return nullptr;
  }
  size_t n = static_cast<size_t>(st.st_size);
  auto* data = static_cast<uint8_t*>(std::calloc(n + 4, 1));
  if (!data) {
    std::fclose(f);
    return nullptr;
  }
  ptool_prefault(data, n);
  size_t got = n ? std::fread(data, 1, n, f) : 0;
  // A file that grew meanwhile is read only up to the size it had.
  bool ok = got == n && std::ferror(f) == 0;
  std::fclose(f);
  if (!ok) {
    std::free(data);
    return nullptr;
  }
  if (size) *size = static_cast<int64_t>(n);
  return data;
}

int ptool_digest_file(const char* path, Sha256Digest* digest, int64_t* size) {
  if (size) *size = 0;
  if (!path || !*path) return 0;
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  struct stat st;
  uint64_t got = 0;
  // Only regular files have a size to read; a file that grows meanwhile is
  // read only up to the size it had, one that shrinks is not read completely.
  bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= 0 &&
            sha256_read_fd(fd, uint64_t(st.st_size), digest, &got) && got == uint64_t(st.st_size);
  close(fd);
  if (!ok) return 0;
  if (size) *size = static_cast<int64_t>(got);
  return 1;
}

int ptool_write_file(const char* path, const void* data, size_t length) {
  if (!path || !*path) return 0;
  std::FILE* f = std::fopen(path, "wb");
  if (!f) return 0;
  bool ok = length == 0 || std::fwrite(data, 1, length, f) == length;
  if (std::fclose(f) != 0) ok = false;
  return ok ? 1 : 0;
}

const char* ptool_base_name(const char* path) {
  if (!path) return "";
  const char* base = path;
  for (const char* p = path; *p; ++p)
    if (*p == '/' || *p == '\\') base = p + 1;
  return base;
}
