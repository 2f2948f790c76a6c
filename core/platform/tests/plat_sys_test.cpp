/*
 * Drives the UDP socket and the small system services through their public calls and compares the
 * results with fixed values. The socket layer holds one socket for the process, so the socket
 * tests read the local port, which is 0 while none is open, to tell whether a call left one
 * behind. The exchange test plays the second node with a plain socket of its own. The remaining
 * tests cover mode sizes, device stubs, folders, memory figures and the program path.
 */
#include "core/platform/plat_sys.h"
#include "core/sys.h"

#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

namespace {

TEST(UdpSocket, RefusesBadNodeAndPortWithoutLeavingASocket) {
  // Nodes other than 0 and 1 are refused, and so is base port 0. Base 65535 fails for both nodes
  // because the pair also needs base + 1, and 65536 does not fit a 16-bit port.
  const struct {
    int node, port;
  } refused[] = {{2, 2300}, {-1, 2300}, {0, 0}, {0, 65535}, {1, 65535}};
  for (const auto& r : refused) {
    EXPECT_EQ(plat_udp_open(r.node, "127.0.0.1", r.port), -1) << r.node << " " << r.port;
    EXPECT_EQ(plat_udp_local_port(), 0);
  }
  // The .invalid domain is reserved and never resolves, so with a good node and port only the host
  // lookup can fail.
  EXPECT_EQ(plat_udp_open(0, "no-such-host.invalid", 23000), -1);
  EXPECT_EQ(plat_udp_local_port(), 0);
  char buffer[8];
  EXPECT_EQ(plat_udp_receive(buffer, sizeof buffer), 0) << "no socket";
  EXPECT_EQ(plat_udp_send("x", 1), -1) << "no socket";
}

// Two nodes in one process: node 0 listens on the base port and sends to base + 1.
TEST(UdpSocket, TwoNodesExchangeDatagramsOnLoopback) {
  const int base = 23456;
  // The socket layer keeps one socket; open node 1 by hand as the peer.
  ASSERT_EQ(plat_udp_open(1, "127.0.0.1", base), 0);
  EXPECT_EQ(plat_udp_local_port(), base + 1);
  char buffer[64];
  EXPECT_EQ(plat_udp_receive(buffer, sizeof buffer), 0) << "nothing waiting gives 0 at once";

  // A foreign sender on another port is dropped; the peer's port is taken.
  int foreign = socket(AF_INET, SOCK_DGRAM, 0);
  int peer = socket(AF_INET, SOCK_DGRAM, 0);
  ASSERT_GE(foreign, 0);
  ASSERT_GE(peer, 0);
  sockaddr_in from_port{};
  from_port.sin_family = AF_INET;
  from_port.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  from_port.sin_port = htons(base);  // node 0's port
  ASSERT_EQ(bind(peer, reinterpret_cast<sockaddr*>(&from_port), sizeof from_port), 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  to.sin_port = htons(base + 1);
  // This socket was never bound, so the system picks its port here; 23456 is already held by the
  // peer, which makes the sender's port a wrong one.
  sendto(foreign, "bad", 3, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
  sendto(peer, "MEKO", 4, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
  // Receiving does not block, so it is retried up to 200 times with 1 ms pauses. The foreign
  // datagram went first and has 3 bytes: a result of 4 shows it was skipped rather than returned.
  int n = 0;
  for (int tries = 0; tries < 200 && n == 0; ++tries) {
    n = plat_udp_receive(buffer, sizeof buffer);
    if (n == 0) usleep(1000);
  }
  ASSERT_EQ(n, 4);
  EXPECT_EQ(std::string(buffer, 4), "MEKO");

  // Sending goes to the base port, where the peer socket listens.
  EXPECT_EQ(plat_udp_send("pong", 4), 4);
  char got[8] = {};
  // Plain recv reports an empty queue as -1, not 0 as plat_udp_receive does, hence the different
  // start value and loop test.
  ssize_t m = -1;
  for (int tries = 0; tries < 200 && m < 0; ++tries) {
    m = recv(peer, got, sizeof got, MSG_DONTWAIT);
    if (m < 0) usleep(1000);
  }
  EXPECT_EQ(m, 4);
  EXPECT_EQ(std::string(got, 4), "pong");
  close(foreign);
  close(peer);
  plat_udp_close();
  EXPECT_EQ(plat_udp_local_port(), 0);
}

TEST(DosServices, VideoModeSizes) {
  const struct {
    int mode, width, height;
  } rows[] = {{1, 320, 240}, {36, 320, 240}, {2, 320, 200},  {13, 320, 200}, {35, 320, 200}, {5, 320, 400},
              {39, 320, 400}, {25, 640, 480}, {37, 640, 480}, {38, 800, 600}, {259, 800, 600}};
  for (const auto& r : rows) {
    int w = -1, h = -1;
    EXPECT_EQ(plat_video_mode_size(r.mode, &w, &h), 1);
    EXPECT_EQ(w, r.width);
    EXPECT_EQ(h, r.height);
  }
  int w = -1, h = -1;
  // An unknown mode must overwrite both sizes with 0, not leave the -1 set above.
  EXPECT_EQ(plat_video_mode_size(3, &w, &h), 0);
  EXPECT_EQ(w, 0);
  EXPECT_EQ(h, 0);
}

TEST(DosServices, SerialAndSpeakerStubs) {
  EXPECT_EQ(plat_com2_device(1), 1024);
  EXPECT_EQ(plat_com2_device(2), 0) << "no serial port is present";
  EXPECT_EQ(plat_com2_device(7), 0);
  plat_speaker_tone(0);
  plat_speaker_tone(440);
  plat_speaker_off();
  EXPECT_EQ(plat_preinit(), 1);
}

TEST(DosServices, FoldersPointersAndMemory) {
  char folder[] = "/tmp/velmor-plat-XXXXXX";
  // mkdtemp replaces the X's in place, so the template has to be a writable array.
  ASSERT_NE(mkdtemp(folder), nullptr);
  std::string sub = std::string(folder) + "/saves";
  EXPECT_EQ(plat_make_dir(sub.c_str()), 0);
  EXPECT_EQ(plat_make_dir(sub.c_str()), 0) << "an existing folder is fine";
  std::string file = std::string(folder) + "/plain";
  FILE* f = std::fopen(file.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  EXPECT_EQ(plat_make_dir(file.c_str()), -1) << "a file in the way is not a folder";
  EXPECT_EQ(plat_make_dir((file + "/x").c_str()), -1);
  // rmdir removes only empty folders, so the contents go first.
  rmdir(sub.c_str());
  unlink(file.c_str());
  rmdir(folder);

  char cwd[512];
  EXPECT_EQ(plat_get_cwd(cwd, sizeof cwd), 0);
  // One byte holds only the terminator, too little for even the path "/".
  EXPECT_EQ(plat_get_cwd(cwd, 1), -1);

  char text[32] = "unchanged";
  plat_format_pointer(nullptr, text, sizeof text);
  EXPECT_STREQ(text, "(unknown)");
  // With size 0 nothing may be written, so the text of the call before must survive.
  plat_format_pointer(text, text, 0);
  EXPECT_STREQ(text, "(unknown)");

  EXPECT_GT(plat_free_memory(), 0u);
  EXPECT_LE(plat_free_memory(), 0x7fffffffu);
  plat_override_free_memory(4095 * 1024);
  EXPECT_EQ(plat_free_memory(), 4095u * 1024u);
  plat_override_free_memory(-1);
}

TEST(DosServices, ProgramPathKeepsArgvZero) {
  char name[] = "/opt/game/dravo";
  char* argv[] = {name, nullptr};
  plat_set_program_path(1, argv);
  EXPECT_STREQ(plat_program_path(), "/opt/game/dravo");
  // The count decides here: argv still holds a name, yet with 0 arguments the stored path stays.
  plat_set_program_path(0, argv);
  EXPECT_STREQ(plat_program_path(), "/opt/game/dravo");
}

}  // namespace
