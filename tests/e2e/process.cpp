/*
 * Starts child programs with pipes on their standard streams, collects what they write until both
 * output streams end or a deadline passes, and turns the wait status into a result. A batch of
 * runs is shared out among threads that each start one child at a time, so a single run keeps its
 * pipes, buffers and result to itself. The small file helpers give the tests folders to run in and
 * whole files as strings.
 */
#include "process.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace {

std::vector<std::string> merged_environment(const std::vector<std::string>& extra) {
  std::vector<std::string> result;
  auto name_of = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
  // A bare "NAME" stays in this list too, so it blocks both the default below and the inherited
  // value, and is itself left out at the end.
  std::vector<std::string> wanted = extra;
  auto has = [&](const std::string& name) {
    for (const std::string& e : wanted)
      if (name_of(e) == name) return true;
    return false;
  };
  if (!has("SDL_VIDEO_DRIVER")) wanted.push_back("SDL_VIDEO_DRIVER=offscreen");
  if (!has("SDL_AUDIO_DRIVER")) wanted.push_back("SDL_AUDIO_DRIVER=dummy");
  if (!has(kNoStartPause)) wanted.push_back(std::string(kNoStartPause) + "=1");
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    if (!has(name_of(entry))) result.push_back(entry);
  }
  // A name without "=" only removes the variable.
  for (const std::string& e : wanted)
    if (e.find('=') != std::string::npos) result.push_back(e);
  return result;
}

}  // namespace

ProcessResult run_process(const std::string& program, const std::vector<std::string>& args,
                          const std::string& folder, const std::vector<std::string>& env, int timeout_seconds,
                          const std::string& input) {
  ProcessResult result;
  // Closed on exec, so that a program started at the same time from another
  // thread holds no end of these pipes.
  int out_pipe[2], err_pipe[2], in_pipe[2];
  if (pipe2(out_pipe, O_CLOEXEC) || pipe2(err_pipe, O_CLOEXEC) || pipe2(in_pipe, O_CLOEXEC)) return result;

  // The strings own the bytes that envp and argv point to and must live until execve. All of it is
  // built before the fork, since a child forked from a threaded process should not allocate
  // memory.
  std::vector<std::string> environment = merged_environment(env);
  std::vector<char*> envp;
  for (std::string& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> words = {program};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);

  pid_t pid = fork();
  if (pid == 0) {
    // The copies made by dup2 do not carry the close-on-exec flag, so streams 0 to 2 survive
    // execve while the original pipe ends close.
    dup2(in_pipe[0], 0);
    dup2(out_pipe[1], 1);
    dup2(err_pipe[1], 2);
    close(in_pipe[1]);
    close(out_pipe[0]);
    close(err_pipe[0]);
    // _exit skips the exit handlers and stream buffers inherited from the test. Status 126 means
    // the folder could not be entered, 127 that the program could not be started.
    if (!folder.empty() && chdir(folder.c_str()) != 0) _exit(126);
    execve(program.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  // The parent must drop its copies of the write ends, or reading would never reach the end of the
  // output.
  close(in_pipe[0]);
  close(out_pipe[1]);
  close(err_pipe[1]);
  if (!input.empty()) {
    ssize_t ignored = write(in_pipe[1], input.data(), input.size());
    (void)ignored;
  }
  close(in_pipe[1]);

  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_seconds);
  pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  int open_count = 2;
  char buffer[4096];
  while (open_count > 0) {
    // The deadline covers the whole run, so the wait shrinks with each round and steady output
    // cannot extend it.
    int wait_ms = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count());
    if (wait_ms <= 0) {
      result.timed_out = true;
      kill(pid, SIGKILL);
      break;
    }
    if (poll(fds, 2, wait_ms) < 0) break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n <= 0) {
        close(fds[i].fd);
        // poll skips a negative descriptor, so the other stream can go on alone.
        fds[i].fd = -1;
        --open_count;
      } else {
        (i == 0 ? result.out : result.err).append(buffer, static_cast<size_t>(n));
      }
    }
  }
  for (pollfd& p : fds)
    if (p.fd >= 0) close(p.fd);
  int status = 0;
  waitpid(pid, &status, 0);
  // After a signal or a timeout exit_code keeps its default of -1.
  if (WIFEXITED(status) && !result.timed_out) result.exit_code = WEXITSTATUS(status);
  return result;
}

std::vector<ProcessResult> run_processes(const std::vector<ProcessRun>& runs) {
  // More runs than processors only make every run slower (and, under the
  // sanitizers, slow enough to reach their time limits); two always run
  // together, for peers that need each other.
  cpu_set_t allowed;
  size_t processors = sched_getaffinity(0, sizeof allowed, &allowed) == 0 ? size_t(CPU_COUNT(&allowed)) : 1;
  // With 4 processors, 15 runs get 4 threads and a single run gets one.
  const size_t at_once = std::min(runs.size(), std::max<size_t>(2, processors));
  std::vector<ProcessResult> results(runs.size());
  std::atomic<size_t> next{0};
  std::vector<std::thread> threads;
  for (size_t t = 0; t < at_once; ++t)
    threads.emplace_back([&] {
      // Each index is handed out once and results has its full size beforehand, so the threads
      // write to separate elements without a lock.
      for (size_t i; (i = next++) < runs.size();) {
        const ProcessRun& r = runs[i];
        results[i] = run_process(r.program, r.args, r.folder, r.env, r.timeout_seconds, r.input);
      }
    });
  for (std::thread& t : threads) t.join();
  return results;
}

std::string make_temp_folder(const std::string& tag) {
  std::string pattern = std::filesystem::temp_directory_path().string() + "/velmor-" + tag + "-XXXXXX";
  // mkdtemp writes the final name over the X's, so it needs a writable buffer ending in a zero. A
  // failure gives an empty string.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back(0);
  char* made = mkdtemp(buffer.data());
  return made ? std::string(made) : std::string();
}

void remove_tree(const std::string& folder) {
  std::error_code ignored;
  // An empty name, as a failed make_temp_folder returns, removes nothing.
  if (!folder.empty()) std::filesystem::remove_all(folder, ignored);
}

void write_file(const std::string& path, const std::string& bytes) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream f(path, std::ios::binary);
  f << bytes;
}

// A file that cannot be opened reads as an empty string, the same as an empty file.
std::string read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}
