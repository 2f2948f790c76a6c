// Test helpers: a scratch folder, files in it, and the built velmorpatch run
// inside it with its output and exit status.
#pragma once
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/common/sha256.h"

namespace ptool_test {

struct ToolRun {
  std::string out, err;
  // The exit status, or -1 when the shell that ran the command did not exit normally.
  int status;
};

// A file that cannot be opened gives an empty string, the same as an empty file; exists() tells
// the two apart.
inline std::string slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

inline bool exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// n numbered lines "word k;".
inline std::string lines(int n, const char* word) {
  std::string s;
  for (int k = 0; k < n; ++k) s += std::string(word) + " " + std::to_string(k) + ";\n";
  return s;
}

inline std::string hex_of(const std::string& bytes) {
  Sha256Digest d;
  sha256_digest(bytes.data(), bytes.size(), &d);
  char hex[SHA256_HEX_SIZE];
  sha256_to_hex(d, hex);
  return hex;
}

class Scratch {
 public:
  Scratch() {
    // mkdtemp writes the folder's final name over the X's, so this must be a writable array and
    // not a literal.
    char tmpl[] = "/tmp/ptool-test-XXXXXX";
    dir_ = mkdtemp(tmpl);
  }
  ~Scratch() { std::system(("rm -rf '" + dir_ + "'").c_str()); }
  const std::string& dir() const { return dir_; }
  std::string path(const std::string& name) const { return dir_ + "/" + name; }
  // Creates no folders: for a name such as "st/index", mkdir("st") has to come first.
  void write(const std::string& name, const std::string& bytes) const {
    std::ofstream f(path(name), std::ios::binary);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  std::string read(const std::string& name) const { return slurp(path(name)); }
  bool has(const std::string& name) const { return exists(path(name)); }
  void mkdir(const std::string& name) const { ::mkdir(path(name).c_str(), 0777); }

  // Runs velmorpatch with these words in the scratch folder.
  ToolRun run(const std::vector<std::string>& args) const {
    std::string cmd = "cd '" + dir_ + "' && '" VELMOR_BINARY_DIR "/bin/velmorpatch'";
    for (const std::string& a : args) {
      std::string q;
      // Inside single quotes the shell takes each character as it is, except the quote itself.
      // That one becomes '\'': close, an escaped quote, open again, so it's is passed as
      // 'it'\''s'.
      for (char c : a) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
      cmd += " '" + q + "'";
    }
    // Both files lie in the scratch folder while the tool runs. They are read into the result
    // before they are removed.
    std::string o = dir_ + "/.stdout", e = dir_ + "/.stderr";
    cmd += " >'" + o + "' 2>'" + e + "'";
    int rc = std::system(cmd.c_str());
    ToolRun r{slurp(o), slurp(e), WIFEXITED(rc) ? WEXITSTATUS(rc) : -1};
    std::remove(o.c_str());
    std::remove(e.c_str());
    return r;
  }

 private:
  std::string dir_;
};

}  // namespace ptool_test
