/*
 * Sorts a command line into a command, three options and up to eight ordinary words, then hands
 * them to the function that does the work. run checks that enough words are there before each such
 * call and passes the function's status on or reduces it to 0 or 1. A line that cannot be run
 * gives status 2. Without a command, nothing is parsed and the window module is loaded instead.
 */
#include "patchtool/ptool.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/common/text.h"
#include "patchtool/commands.h"
#include "patchtool/fileio.h"
#include "patchtool/log.h"
#include "patchtool/qar.h"
#include "patchtool/store.h"

namespace {

constexpr int kMaxWords = 8;

struct CommandLine {
  const char* command = nullptr;
  const char* store = nullptr;
  const char* name = nullptr;
  const char* qar = nullptr;
  const char* words[kMaxWords] = {};
  int count = 0;
};

// "-store", "-name" and "-qar" take the next word; a flag as the last word is
// an ordinary word. Parsing ends at the ninth ordinary word.
CommandLine parse(int argc, char** argv) {
  CommandLine cl;
  cl.command = argc > 1 ? argv[1] : nullptr;
  // The loop starts at 2 because argv[1] is the command even when it looks like a flag:
  // "velmorpatch -store" ends in usage().
  for (int k = 2; k < argc; ++k) {
    const char* w = argv[k];
    if (k + 1 < argc) {
      const char** slot = nullptr;
      if (std::strcmp(w, "-store") == 0) slot = &cl.store;
      else if (std::strcmp(w, "-name") == 0) slot = &cl.name;
      else if (std::strcmp(w, "-qar") == 0) slot = &cl.qar;
      // The next word is taken as it stands, even if it looks like a flag itself, and a repeated
      // flag keeps its last value.
      if (slot) {
        *slot = argv[++k];
        continue;
      }
    }
    // The test is made only when another ordinary word arrives, so flags after the eighth word
    // still count.
    if (cl.count == kMaxWords) break;
    cl.words[cl.count++] = w;
  }
  return cl;
}

int usage() {
  static const char* const kLines[] = {
      "velmorpatch -- build the patch store dravo reads",
      "",
      "  velmorpatch hash FILE...",
      "  velmorpatch extract ARCHIVE [NAME [OUT]]",
      "  velmorpatch add ORIGINAL EDITED [-name NAME] [-store DIR]",
      "  velmorpatch add -qar ARCHIVE -name NAME EDITED [-store DIR]",
      "  velmorpatch apply PATCH ORIGINAL OUT",
      "  velmorpatch list [-store DIR]",
      "",
      "DIR defaults to \"velmorpatch\". For a script inside a .QAR,",
      "`extract` it, edit the copy, and `add -qar` the edited file.",
      "With no arguments, the window opens.",
  };
  for (const char* line : kLines) ptool_warn("%s", line);
  return 2;
}

void list_entry(void*, const char* name, uint32_t unpacked) {
  char shown[64];
  text_printable(name, shown, sizeof shown);
  ptool_log("%-12s %9lu", shown, static_cast<unsigned long>(unpacked));
}

// An entry name typed without OUT becomes the output file itself, so it must
// name a plain file of the current folder.
bool plain_file_name(const char* name) {
  if (!*name || std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return false;
  return !std::strchr(name, '/') && !std::strchr(name, '\\');
}

// cl.command must not be null, since strcmp reads it at once; ptool_main sees to that before it
// parses.
int run(const CommandLine& cl) {
  const char* cmd = cl.command;
  const char* store = cl.store ? cl.store : "velmorpatch";
  if (std::strcmp(cmd, "hash") == 0) {
    if (cl.count == 0) {
      ptool_warn("velmorpatch hash: no files");
      return 2;
    }
    int status = 0;
    // A file that fails sets the status but does not end the loop, so the files after it are still
    // hashed.
    for (int k = 0; k < cl.count; ++k)
      if (ptool_hash_file(cl.words[k]) != 0) status = 1;
    return status;
  }
  if (std::strcmp(cmd, "extract") == 0) {
    if (cl.count < 1) return usage();
    if (cl.count == 1) {
      bool damaged = false;
      // The walk has set damaged by the time || reads it. A damaged archive gives 1 like an
      // unreadable one, but its entries have been listed by then.
      return ptool_walk_archive(cl.words[0], list_entry, nullptr, &damaged) < 0 || damaged ? 1 : 0;
    }
    const char* out = cl.count >= 3 ? cl.words[2] : cl.words[1];
    if (cl.count < 3 && !plain_file_name(out)) {
      ptool_warn("velmorpatch: %s is not a plain file name; give OUT", out);
      return 1;
    }
    return ptool_extract_to_file(cl.words[0], cl.words[1], out);
  }
  if (std::strcmp(cmd, "add") == 0) {
    // With -qar the original comes out of the archive, so one word, the edited file, is enough and
    // -name picks the entry. Without it both files are words, and cl.name may be null.
    if (cl.qar) {
      if (!cl.name || !*cl.name) {
        ptool_warn("velmorpatch: no entry name for %s", cl.qar);
        return 2;
      }
      if (cl.count < 1) return usage();
      return ptool_add_archive_entry(store, cl.qar, cl.name, cl.words[0]);
    }
    if (cl.count < 2) return usage();
    return ptool_add_file(store, cl.words[0], cl.words[1], cl.name);
  }
  if (std::strcmp(cmd, "apply") == 0) {
    if (cl.count < 3) return usage();
    return ptool_apply_patch_file(cl.words[0], cl.words[1], cl.words[2]);
  }
  if (std::strcmp(cmd, "list") == 0) return ptool_list_store(store);
  return usage();
}

// The window lives in a module beside the program, so that the commands start
// without loading the window toolkit and its libraries.
int open_window() {
  char self[4096];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  // readlink writes no terminating null, so the string is built from the count it returns.
  std::string folder = n > 0 ? std::string(self, size_t(n)) : std::string();
  // Keeps the path up to and including its last slash: "/opt/tool/velmorpatch" leaves
  // "/opt/tool/". Without a slash the folder becomes empty.
  folder.erase(folder.find_last_of('/') == std::string::npos ? 0 : folder.find_last_of('/') + 1);
  std::string module = folder + "velmorpatch-window.so";
  void* handle = dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
  auto run = handle ? reinterpret_cast<int (*)()>(dlsym(handle, "velmorpatch_window_run")) : nullptr;
  // A null run stands for a module that did not load as well as for one that lacks the function.
  if (!run) {
    // dlerror clears its message when it is read, so it is called once and the result kept.
    const char* why = dlerror();
    std::fprintf(stderr, "velmorpatch: cannot open the window: %s\n", why ? why : module.c_str());
    return 1;
  }
  return run();
}

}  // namespace

int ptool_main(int argc, char** argv) {
  if (argc < 2 || !argv[1]) return open_window();
  return run(parse(argc, argv));
}
