// A script that loops without WAIT never lets the main loop see a quit
// request: a second Ctrl-C, or a SIGTERM that the stuck frame does not answer
// within a second, must still end dravo, with status 128 + the signal.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "process.h"

namespace fs = std::filesystem;

namespace {

// Loops in its start action. The runaway bound stops an action after 2^31
// instructions; each pass here adds a thousand terms, so the frame stays
// stuck for far longer than the signals take to arrive.
std::string stuck_script() {
  std::string sum = "n";
  for (int i = 0; i < 1000; ++i) sum += "+1";
  return "MAPFILE ROOM.QLV;\n"
         "PALETTE pal { RANGE 16, 32; }\n"
         "SKILL n { VAL 0; }\n"
         "IF_START spin;\n"
         "ACTION spin {\n"
         "  PRINTFILE \"stuck\", 0;\n"
         "  PRINT_STRING \"looping\";\n"
         "  WHILE (1) { RULE n = " + sum + "; }\n"
         "}\n";
}

struct Stuck {
  pid_t pid = -1;
  int input = -1;  // kept open: the game reads its console as a player's
};

Stuck start_stuck_game(const std::string& folder) {
  write_file(folder + "/GAME.QSC", stuck_script());
  write_file(folder + "/ROOM.QLV", "VERTEX 0 0;\nVERTEX 64 0;\nVERTEX 64 64;\nVERTEX 0 64;\n"
                                   "REGION room 0 32;\nPLAYER_START 16 16 45 room;\n");
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return {};
  pid_t pid = fork();
  if (pid == 0) {
    dup2(pipe_fds[0], 0);
    int null_fd = open("/dev/null", O_WRONLY);
    dup2(null_fd, 1);
    dup2(null_fd, 2);
    if (chdir(folder.c_str()) != 0) _exit(126);
    setenv("SDL_VIDEO_DRIVER", "offscreen", 1);
    setenv("SDL_AUDIO_DRIVER", "dummy", 1);
    setenv(kNoStartPause, "1", 1);
    execl(DRAVO_BIN, DRAVO_BIN, "game", "-OT", "-NM", "-NJ", "-WND", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(pipe_fds[0]);
  return {pid, pipe_fds[1]};
}

// Waits until the start action has begun its loop (its print file is there).
bool reaches_the_loop(const Stuck& game, const std::string& folder) {
  for (int i = 0; i < 600; ++i) {
    if (fs::exists(folder + "/stuck0.TXT")) return true;
    int status;
    if (waitpid(game.pid, &status, WNOHANG) == game.pid) return false;
    usleep(100 * 1000);
  }
  return false;
}

// The exit status, or -1 when the process had to be killed.
int exit_status(Stuck& game) {
  int status = 0;
  for (int i = 0; i < 300; ++i) {
    if (waitpid(game.pid, &status, WNOHANG) == game.pid) {
      close(game.input);
      return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    usleep(100 * 1000);
  }
  kill(game.pid, SIGKILL);
  waitpid(game.pid, &status, 0);
  close(game.input);
  return -1;
}

TEST(StopSignals, EndAScriptThatLoopsWithoutWait) {
  struct Case {
    std::vector<int> signals;
    int expected;
  };
  const Case cases[] = {{{SIGTERM}, 128 + SIGTERM}, {{SIGINT, SIGINT}, 128 + SIGINT}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    std::string folder = make_temp_folder("stuck");
    ASSERT_FALSE(folder.empty());
    Stuck game = start_stuck_game(folder);
    ASSERT_GT(game.pid, 0);
    ASSERT_TRUE(reaches_the_loop(game, folder));
    for (int s : c.signals) {
      kill(game.pid, s);
      usleep(200 * 1000);
    }
    EXPECT_EQ(exit_status(game), c.expected);
    remove_tree(folder);
  }
}

}  // namespace
