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
#include <set>
#include <sstream>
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
  ProcessRun node_run(int n, int port) const {
    return {DRAVO_BIN,
            {"-QSC", "GAME.QSC", "-QAR", "DEMO.QAR", "-OT", "-NM", "-NJ", "-WND", "-NVSYNC", "-NODE", std::to_string(n), "-NETIP",
             "127.0.0.1", "-NETPORT", std::to_string(port)},
            folder, {}, 60};
  }
  ProcessResult node(int n, int port) const { return run_processes({node_run(n, port)})[0]; }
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
  const std::vector<ProcessResult> nodes = run_processes({node_run(0, base), node_run(1, base)});
  const ProcessResult &r0 = nodes[0], &r1 = nodes[1];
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

// A game whose actor shows node 1. The test is that node: once the game runs
// it sends a packet a round, each one step further east and some damaged,
// while another port floods node 0 with 100,000 forged packets; the game
// writes where its guest stands each tick and ends when the guest reaches
// the last step. The shutdown tells how many bad packets were dropped.
const char* kHost =
    "# Node 0 of two: the guest actor shows the other player.\n"
    "MAPFILE <HOST.QLV>;\n"
    "PALETTE game_pal { PALFILE DEMOPAL.PCX; }\n"
    "BMAP guest_pic, <DEMOFLR.PCX>;\n"
    "TEXTURE guest_tex { BMAPS guest_pic; }\n"
    "REGION hall { FLOOR_TEX guest_tex; CEIL_TEX guest_tex; }\n"
    "ACTOR guest { TEXTURE guest_tex; NODE 1; }   // moved by node 1's packets\n"
    "SKILL seconds { VAL 0; }\n"
    "STRING gap, \" \";\n"
    "EACH_TICK each_tick;\n"
    "EACH_SEC each_second;\n"
    "IF_START start;\n"
    "ACTION start { PRINTFILE \"guest\", 0; }\n"
    "ACTION each_tick {\n"
    "  PRINT_VALUE guest.X; PRINT_STRING gap;\n"
    "  IF (guest.X == 1011) { EXIT; }\n"
    "}\n"
    "ACTION each_second {\n"
    "  ADD seconds, 1;\n"
    "  IF (seconds >= 300) { EXIT; }   # the test's peer never came\n"
    "}\n";

TEST_F(NetProcess, TheGuestFollowsItsNodeThroughAFlood) {
  write_file(folder + "/GAME.QSC", kHost);
  write_file(folder + "/HOST.QLV", "VERTEX 0 0;\nVERTEX 64 0;\nVERTEX 64 64;\nVERTEX 0 64;\nREGION hall 0 32;\n"
                                   "ACTOR guest 8 8 0 hall;\nPLAYER_START 16 16 45 hall;\n");
  int peer = bound_socket("127.0.0.1", base + 1);
  int flood = bound_socket("127.0.0.1", 0);
  ASSERT_GE(peer, 0);
  ASSERT_GE(flood, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(base));
  inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
  auto send = [&](int from, const std::vector<uint8_t>& p) {
    sendto(from, p.data(), p.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
  };
  // A packet of node 1 at x (in whole units), region 0, with its byte sum.
  auto packet = [](int32_t x) {
    std::vector<uint8_t> p(44, 0);
    std::memcpy(p.data(), "MEKO", 4);
    const int32_t words[] = {1, x * 1024, 4 * 1024, 0, 0, 0, 0, 0};
    for (int w = 0; w < 8; ++w)
      for (int i = 0; i < 4; ++i) p[4 + 4 * w + i] = uint8_t(uint32_t(words[w]) >> (8 * i));
    uint32_t sum = 0;
    for (int i = 4; i < 36; ++i) sum += p[i];
    for (int i = 0; i < 4; ++i) p[36 + i] = uint8_t(sum >> (8 * i));
    return p;
  };
  ProcessResult r;
  std::atomic<bool> ended{false};
  std::thread run([&] {
    r = node(0, base);
    ended = true;
  });
  // The game runs its frames once its first state packet comes (bounded wait).
  pollfd first{peer, POLLIN, 0};
  bool running = poll(&first, 1, 30000) == 1;
  // Every second round waits for the game's next state packet, a frame of its
  // own, so the steps are seen at whatever rate a busy machine gives the game
  // and what two rounds send fits the game's socket buffer between its reads.
  auto await_frame = [&] {
    pollfd p{peer, POLLIN, 0};
    if (poll(&p, 1, 200) != 1) return;
    uint8_t datagram[600];
    while (recv(peer, datagram, sizeof datagram, MSG_DONTWAIT) > 0) {
    }
  };
  const std::vector<uint8_t> forged = packet(-9);
  for (int round = 1; running && round <= 1000; ++round) {
    for (int i = 0; i < 100; ++i) send(flood, forged);
    std::vector<uint8_t> step = packet(10 + round);  // east of where the map puts the guest
    if (round % 50 == 0) {
      std::vector<uint8_t> damaged = step;
      damaged[12] ^= 1;
      send(peer, damaged);
    }
    send(peer, step);
    usleep(1000);
    if (round % 2 == 0) await_frame();
  }
  while (!ended) {
    send(peer, packet(1011));
    usleep(2000);
  }
  run.join();
  close(peer);
  close(flood);
  ASSERT_TRUE(running);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // The guest never stands where a forged packet would put it, only ever
  // moves on, moved all through the flood, and ends on the last step.
  std::stringstream shown(read_file(folder + "/guest0.TXT"));
  std::vector<double> xs;
  for (double x; shown >> x;) xs.push_back(x);
  ASSERT_FALSE(xs.empty());
  EXPECT_EQ(xs.back(), 1011.0);
  std::set<double> steps;
  for (size_t i = 0; i < xs.size(); ++i) {
    EXPECT_NE(xs[i], -9.0) << i;
    if (i > 0) {
      EXPECT_GE(xs[i], xs[i - 1]) << i;
    }
    if (xs[i] > 10 && xs[i] <= 1010) steps.insert(xs[i]);
  }
  EXPECT_GT(steps.size(), 100u) << "steps seen during the flood";
  EXPECT_NE(r.err.find(" bad packets dropped"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("Errors"), std::string::npos) << r.err;
}

}  // namespace
