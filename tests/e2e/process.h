// Runs a program of the project as a player would: in a folder, with its own
// environment, capturing standard output, standard error and the exit code.
#pragma once
#include <string>
#include <vector>

struct ProcessResult {
  int exit_code = -1;  // -1 when it did not exit normally (killed, timed out)
  bool timed_out = false;
  std::string out;
  std::string err;
};

// Set to 1, dravo skips the start-up's three-second pause, which holds
// nothing a test looks at.
inline constexpr const char* kNoStartPause = "DRAVO_NO_START_PAUSE";

// env entries "NAME=value" are added to (or replace in) the test's environment,
// and an entry "NAME" removes the variable; SDL's offscreen video and dummy
// audio drivers are set, and the start-up's pause skipped, unless env names
// them.
ProcessResult run_process(const std::string& program, const std::vector<std::string>& args,
                          const std::string& folder, const std::vector<std::string>& env = {},
                          int timeout_seconds = 60, const std::string& input = "");

// One run for run_processes: run_process's arguments.
struct ProcessRun {
  std::string program;
  std::vector<std::string> args;
  std::string folder;
  std::vector<std::string> env = {};
  int timeout_seconds = 60;
  std::string input = "";
};
// The runs side by side, each as run_process runs it, as many at a time as
// the test may use processors but never fewer than two; the results in the
// order of the runs. For runs that do not depend on one another, or two
// peers that need each other.
std::vector<ProcessResult> run_processes(const std::vector<ProcessRun>& runs);

// A fresh empty folder under the build tree, removed by the caller with remove_tree.
std::string make_temp_folder(const std::string& tag);
void remove_tree(const std::string& folder);
void write_file(const std::string& path, const std::string& bytes);
std::string read_file(const std::string& path);
