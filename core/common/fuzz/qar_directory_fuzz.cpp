// Archive directory reader and entry decoding over arbitrary bytes, both from
// memory and through a FILE opened on the same bytes.
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/common/qar_format.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static ArchiveEntry mem[QAR_MAX_ENTRIES], file[QAR_MAX_ENTRIES];
  std::span<const uint8_t> bytes(data, size);
  QarEnd mem_end = QarEnd::Walking, file_end = QarEnd::Walking;
  int n = qar_parse_directory(bytes, mem, QAR_MAX_ENTRIES, &mem_end);
  if (n < 0 || n > QAR_MAX_ENTRIES) __builtin_trap();
  std::vector<uint8_t> out;
  for (int i = 0; i < n; ++i) {
    if (std::strlen(mem[i].name) > QAR_NAME_FIELD) __builtin_trap();
    // No entry is made up of bytes the file does not hold: its header is there.
    if (mem[i].data_offset < QAR_ENTRY_HEADER || mem[i].data_offset > size) __builtin_trap();
    if (qar_decode_entry(bytes, mem[i], &out) && out.size() > mem[i].unpacked_size) __builtin_trap();
  }
  if (size) {
    std::FILE* f = fmemopen(const_cast<uint8_t*>(data), size, "rb");
    if (f) {
      int m = qar_read_directory(f, file, QAR_MAX_ENTRIES, &file_end);
      std::fclose(f);
      if (m != n || mem_end != file_end) __builtin_trap();
      for (int i = 0; i < n; ++i)
        if (std::memcmp(&mem[i], &file[i], sizeof mem[i]) != 0) __builtin_trap();
    }
  }
  // Every damaged end has words for it.
  char why[128];
  qar_describe_damage(mem_end, n ? &mem[n - 1] : nullptr, why, sizeof why);
  if (qar_damaged(mem_end) != (why[0] != 0)) __builtin_trap();
  return 0;
}
