// Archive directory reader and entry decoding over arbitrary bytes, both from
// memory and through a FILE opened on the same bytes.
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/common/qar_format.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static ArchiveEntry mem[QAR_MAX_ENTRIES], file[QAR_MAX_ENTRIES];
  std::span<const uint8_t> bytes(data, size);
  int n = qar_parse_directory(bytes, QAR_RUNTIME_RULES, mem, QAR_MAX_ENTRIES);
  if (n < 0 || n > QAR_MAX_ENTRIES) __builtin_trap();
  std::vector<uint8_t> out;
  for (int i = 0; i < n; ++i) {
    if (std::strlen(mem[i].name) > QAR_NAME_FIELD) __builtin_trap();
    if (qar_decode_entry(bytes, mem[i], &out) && out.size() > mem[i].unpacked_size) __builtin_trap();
  }
  if (size) {
    std::FILE* f = fmemopen(const_cast<uint8_t*>(data), size, "rb");
    if (f) {
      int m = qar_read_directory(f, QAR_RUNTIME_RULES, file, QAR_MAX_ENTRIES);
      std::fclose(f);
      if (m != n) __builtin_trap();
      for (int i = 0; i < n; ++i)
        if (std::memcmp(&mem[i], &file[i], sizeof mem[i]) != 0) __builtin_trap();
    }
  }
  // The tool's walk takes a leading part of the runtime's entries.
  int t = qar_parse_directory(bytes, QAR_TOOL_RULES, file, QAR_MAX_ENTRIES);
  if (t > n) __builtin_trap();
  for (int i = 0; i < t; ++i)
    if (std::memcmp(&mem[i], &file[i], sizeof mem[i]) != 0) __builtin_trap();
  return 0;
}
