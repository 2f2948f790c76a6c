// qarpack OUT.QAR FILE...: packs files into a resource archive, each entry
// LZSS-packed and named by the file's base name in upper case (at most 12
// characters: a name filling the whole 13-byte field ends the patch tool's
// walk of the archive). The archive is written to a
// temporary file beside OUT.QAR and renamed over it only when complete.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/common/qar_format.h"

namespace {

bool read_file(const char* path, std::vector<uint8_t>* data) {
  FILE* f = std::fopen(path, "rb");
  if (!f) return false;
  data->clear();
  uint8_t buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) data->insert(data->end(), buf, buf + n);
  bool ok = !std::ferror(f);
  std::fclose(f);
  return ok;
}

std::string entry_name(const char* path) {
  const char* base = path;
  for (const char* p = path; *p; ++p)
    if (*p == '/' || *p == '\\') base = p + 1;
  std::string name = base;
  for (char& c : name) c = char(std::toupper(static_cast<unsigned char>(c)));
  return name;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: qarpack OUT.QAR FILE...\n");
    return 2;
  }
  std::vector<uint8_t> archive, data;
  std::vector<std::string> names;
  for (int i = 2; i < argc; ++i) {
    std::string name = entry_name(argv[i]);
    if (name.empty() || name.size() > QAR_NAME_MAX) {
      std::fprintf(stderr, "qarpack: %s: the name must have 1 to %zu characters\n", argv[i], QAR_NAME_MAX);
      return 1;
    }
    for (const std::string& n : names)
      if (n == name) {
        std::fprintf(stderr, "qarpack: %s: a second entry named %s\n", argv[i], name.c_str());
        return 1;
      }
    if (!read_file(argv[i], &data)) {
      std::fprintf(stderr, "qarpack: %s: cannot be read\n", argv[i]);
      return 1;
    }
    if (names.size() >= size_t(QAR_MAX_ENTRIES)) {
      std::fprintf(stderr, "qarpack: more than %d entries\n", QAR_MAX_ENTRIES);
      return 1;
    }
    if (!qar_append_entry(&archive, name.c_str(), data)) {
      std::fprintf(stderr, "qarpack: %s: too large for an archive\n", argv[i]);
      return 1;
    }
    names.push_back(name);
  }
  std::string temp = std::string(argv[1]) + ".tmp";
  FILE* out = std::fopen(temp.c_str(), "wb");
  if (!out) {
    std::fprintf(stderr, "qarpack: %s: cannot be created\n", temp.c_str());
    return 1;
  }
  bool ok = std::fwrite(archive.data(), 1, archive.size(), out) == archive.size();
  ok = std::fclose(out) == 0 && ok;
  if (!ok || std::rename(temp.c_str(), argv[1]) != 0) {
    std::remove(temp.c_str());
    std::fprintf(stderr, "qarpack: %s: cannot be written\n", argv[1]);
    return 1;
  }
  std::printf("qarpack: %s: %zu entries, %zu bytes\n", argv[1], names.size(), archive.size());
  return 0;
}
