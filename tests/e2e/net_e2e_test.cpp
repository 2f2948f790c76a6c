// The network game as processes on loopback: dravo's state datagrams as a peer
// receives them, two dravo nodes side by side, and the start-up messages for a
// bad node and a port in use. Every run passes a loopback -NETIP.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "world/tests/loopback_ports.h"
#include "process.h"

namespace {

// The player's state is set at the start; the game ends after two seconds.
const char* kGame =
    "# A game of one node: it sets its player's state and ends on its own.\n"
    "SKILL seconds { VAL 0; }\n"
    "PALETTE game_pal { PALFILE DEMOPAL.PCX; }  # from the demo's archive\n"
    "IF_START start_game;\n"
    "EACH_SEC each_second;\n"
    "ACTION start_game {\n"
    "  RULE PLAYER_X = 12.5;\n"
    "  RULE PLAYER_Y = -3;\n"
    "  RULE PLAYER_ANGLE = 1.5;\n"
    "  RULE REMOTE_0 = 42;\n"
    "  RULE REMOTE_1 = 17;\n"
    "}\n"
    "ACTION each_second {\n"
    "  ADD seconds, 1;\n"
    "  IF (seconds >= 2) { EXIT; }\n"
    "}\n";

using loopback::bound_socket;
using loopback::free_base_port;

int32_t word_at(const uint8_t* p) {
  return static_cast<int32_t>(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 |
                              uint32_t(p[3]) << 24);
}

class NetProcess : public testing::Test {
 protected:
  void SetUp() override {
    folder = make_temp_folder("net");
    ASSERT_FALSE(folder.empty());
    write_file(folder + "/GAME.QSC", kGame);
    std::filesystem::copy_file(std::filesystem::path(DEMO_DIR) / "DEMO.QAR",
                               std::filesystem::path(folder) / "DEMO.QAR");
    base = free_base_port();
    ASSERT_NE(base, 0);
  }
  void TearDown() override { remove_tree(folder); }
  ProcessResult node(int n, int port) {
    return run_process(DRAVO_BIN,
                       {"-QSC", "GAME.QSC", "-QAR", "DEMO.QAR", "-OT", "-NM", "-NJ", "-WND", "-NODE", std::to_string(n), "-NETIP",
                        "127.0.0.1", "-NETPORT", std::to_string(port)},
                       folder, {}, 60);
  }
  std::string folder;
  int base = 0;
};

TEST_F(NetProcess, SendsItsPlayerStateToThePeerEachFrame) {
  int peer = bound_socket("127.0.0.1", base + 1);
  ASSERT_GE(peer, 0);
  ProcessResult r;
  std::atomic<bool> ended{false};
  std::thread run([&] {
    r = node(0, base);
    ended = true;
  });
  std::vector<uint8_t> last;
  int count = 0;
  // Reads until the game has ended and nothing more is waiting (bounded).
  for (int polls = 0; polls < 900; ++polls) {
    pollfd p{peer, POLLIN, 0};
    if (poll(&p, 1, 100) != 1) {
      if (ended) break;
      continue;
    }
    uint8_t datagram[600];
    ssize_t n = recv(peer, datagram, sizeof datagram, 0);
    ASSERT_EQ(n, 44);
    last.assign(datagram, datagram + n);
    ++count;
  }
  run.join();
  close(peer);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.err.find("\r\nNetwork: node 0 on UDP " + std::to_string(base) + ", peer 127.0.0.1:" +
                       std::to_string(base + 1)),
            std::string::npos)
      << r.err;
  ASSERT_GT(count, 1);
  EXPECT_EQ(std::memcmp(last.data(), "MEKO", 4), 0);
  EXPECT_EQ(word_at(&last[4]), 0);               // node
  EXPECT_EQ(word_at(&last[8]), 12800);           // PLAYER_X 12.5
  EXPECT_EQ(word_at(&last[12]), -3072);          // PLAYER_Y -3
  EXPECT_EQ(word_at(&last[16]), 0 - 3584);       // PLAYER_Z - PLAYER_SIZE
  EXPECT_EQ(word_at(&last[24]), 1536);           // PLAYER_ANGLE 1.5
  EXPECT_EQ(word_at(&last[32]), 42 * 1024);      // REMOTE_0 of node 0
  uint32_t sum = 0;
  for (int i = 4; i < 36; ++i) sum += last[i];
  EXPECT_EQ(static_cast<uint32_t>(word_at(&last[36])), sum);
  EXPECT_EQ(word_at(&last[40]), 0);
}

TEST_F(NetProcess, TwoNodesRunSideBySide) {
  ProcessResult r0, r1;
  std::thread run0([&] { r0 = node(0, base); });
  std::thread run1([&] { r1 = node(1, base); });
  run0.join();
  run1.join();
  EXPECT_EQ(r0.exit_code, 0) << r0.err;
  EXPECT_EQ(r1.exit_code, 0) << r1.err;
  std::string p0 = std::to_string(base), p1 = std::to_string(base + 1);
  EXPECT_NE(r0.err.find("\r\nNetwork: node 0 on UDP " + p0 + ", peer 127.0.0.1:" + p1),
            std::string::npos)
      << r0.err;
  EXPECT_NE(r1.err.find("\r\nNetwork: node 1 on UDP " + p1 + ", peer 127.0.0.1:" + p0),
            std::string::npos)
      << r1.err;
  EXPECT_EQ(r0.err.find("Errors"), std::string::npos) << r0.err;
  EXPECT_EQ(r1.err.find("Errors"), std::string::npos) << r1.err;
}

TEST_F(NetProcess, BadNodeOrBusyPortRunsAlone) {
  ProcessResult bad = node(2, base);
  EXPECT_EQ(bad.exit_code, 0) << bad.err;
  EXPECT_NE(bad.err.find("\r\nNetwork: -NODE 2 is out of range (0..1)"), std::string::npos) << bad.err;
  EXPECT_EQ(bad.err.find("Network: node"), std::string::npos);

  int busy = bound_socket("0.0.0.0", base);
  ASSERT_GE(busy, 0);
  ProcessResult alone = node(0, base);
  close(busy);
  EXPECT_EQ(alone.exit_code, 0) << alone.err;
  EXPECT_NE(alone.err.find("\r\nNetwork: cannot open UDP port " + std::to_string(base) +
                           " for node 0 - running single player"),
            std::string::npos)
      << alone.err;
  EXPECT_EQ(alone.err.find("Network: node"), std::string::npos);
}

}  // namespace
