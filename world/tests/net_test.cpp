// The network exchange: wire layout, ring, marker scanner, collector, packet
// checks, the peer filter, and a loopback exchange through the real socket.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "core/input/input.h"
#include "core/options.h"
#include "core/platform/plat_sys.h"
#include "script/base/skill_cells.h"
#include "world/net.h"
#include "world/records/world.h"
#include "world/tests/loopback_ports.h"

namespace {

// Encodes p into a fresh buffer of NET_PACKET_BYTES. The encoder works out the checksum itself:
// packet_from leaves p.checksum at zero, yet the bytes carry the right sum. A test that wants a
// bad packet therefore damages a byte after this call.
std::vector<uint8_t> wire(const NetPacket& p) {
  std::vector<uint8_t> out(NET_PACKET_BYTES);
  net_packet_encode(p, out.data());
  return out;
}

// The feet height and the angle are fixed here and repeated as literals in the wire layout test
// and in GoodPacketMovesTheActor, so they must change together. Fields not set here, floor_hgt and
// checksum among them, are zero.
NetPacket packet_from(int32_t node, Fixed x, Fixed y, int32_t region, Fixed remote = 0) {
  NetPacket p{};
  std::memcpy(p.marker, "MEKO", 4);
  p.node = node;
  p.x = x;
  p.y = y;
  p.feet = 3 * 1024;
  p.angle = 1608;
  p.region = region;
  p.remote = remote;
  return p;
}

// One region at index 7 and the actor of node 1; this is node 0.
class NetWorld : public testing::Test {
 protected:
  // Begins with net_shutdown because the counters and the marker scanner keep their state from one
  // test to the next. The globals are then aimed at members of this fixture.
  void SetUp() override {
    net_shutdown();
    region.index = 7;
    world_region_table[7] = &region;
    actor.vertex1 = &vertex;
    actor.flags = OBJ_THING | OBJ_ACTOR | OBJ_INVISIBLE;
    vertex.x = 1024;
    vertex.y = 2048;
    net_player_actors[1] = &actor;
    vm_skill_node = &node;
    // remote_cells holds the addresses of the global pointers, so this assignment redirects the
    // globals themselves, not the values they point to.
    for (int i = 0; i < 4; ++i) *remote_cells[i] = &remote[i];
  }
  // gtest destroys the fixture object after each test, so every global that SetUp aimed at a
  // member is set back to null here.
  void TearDown() override {
    net_shutdown();
    world_region_table[7] = nullptr;
    for (WorldObject*& a : net_player_actors) a = nullptr;
    vm_skill_node = nullptr;
    for (Fixed** c : remote_cells) *c = nullptr;
  }
  // Takes the receiving path without a socket: the bytes go into the ring, then the scanner and
  // collector run over them. What an unfinished packet leaves in the collector stays for the next
  // call.
  void feed(const std::vector<uint8_t>& bytes) {
    ASSERT_TRUE(net_ring_put(bytes.data(), static_cast<int>(bytes.size())));
    net_process_ring();
  }

  Region region{};
  Vertex vertex{};
  WorldObject actor{};
  Fixed node = 0;
  // Indexed by node: the outgoing packet carries remote[0], since this is node 0, and a packet of
  // node 1 is stored in remote[1].
  Fixed remote[4] = {};
  Fixed** remote_cells[4] = {&vm_skill_remote_0, &vm_skill_remote_1, &vm_skill_remote_2,
                             &vm_skill_remote_3};
};

// The sum covers bytes 4 to 35, from node to remote, without the marker: 1 + 10 + 1020 + 12 + 1 +
// 78 + 109 + 20 = 1251, which is 0x04E3 and is stored low byte first.
TEST(NetPacket, WireLayoutIsLittleEndianWithByteSum) {
  NetPacket p = packet_from(1, 0x01020304, -1, 19999, 5 * 1024);
  p.floor_hgt = 256;
  std::vector<uint8_t> w = wire(p);
  const std::vector<uint8_t> expected = {
      'M', 'E', 'K', 'O',    1, 0, 0, 0,          4, 3, 2, 1,          0xFF, 0xFF, 0xFF, 0xFF,
      0, 0x0C, 0, 0,         0, 1, 0, 0,          0x48, 6, 0, 0,       0x1F, 0x4E, 0, 0,
      0, 0x14, 0, 0,         0xE3, 0x04, 0, 0,    0, 0, 0, 0};
  EXPECT_EQ(w, expected);
}

// Feet is derived, not copied: z 5120 less size 3584 gives 1536. The floor height and the region
// index come from the region the player stands in. The globals are cleared before the checks
// because they point to locals of this test.
TEST_F(NetWorld, PacketCarriesThePlayerState) {
  Fixed x = 10 * 1024, y = -3 * 1024, z = 5 * 1024, size = 3584, angle = 3216;
  vm_skill_player_x = &x;
  vm_skill_player_y = &y;
  vm_skill_player_z = &z;
  vm_skill_player_size = &size;
  input_skill_player_angle = &angle;
  region.floor_hgt = 512;
  world_player_region = &region;
  remote[0] = 77;
  NetPacket p = net_build_packet();
  vm_skill_player_x = vm_skill_player_y = vm_skill_player_z = vm_skill_player_size = nullptr;
  input_skill_player_angle = nullptr;
  world_player_region = nullptr;
  EXPECT_EQ(p.node, 0);
  EXPECT_EQ(p.x, x);
  EXPECT_EQ(p.y, y);
  EXPECT_EQ(p.feet, z - size);
  EXPECT_EQ(p.floor_hgt, 512);
  EXPECT_EQ(p.angle, angle);
  EXPECT_EQ(p.region, 7);
  EXPECT_EQ(p.remote, 77);
  // Recounts the sum from the encoded bytes, so the checksum net_build_packet stores in the struct
  // must agree with the wire form.
  EXPECT_EQ(p.checksum, [&] {
    std::vector<uint8_t> w = wire(p);
    uint32_t sum = 0;
    for (int i = 4; i < 36; ++i) sum += w[i];
    return sum;
  }());
}

TEST_F(NetWorld, MarkerScannerStartsCollectingAfterTheFourthByte) {
  struct Case {
    const char* bytes;
    int starts_after;  // index of the byte after which collecting starts, -1 never
  } cases[] = {
      {"MEKO", 3},
      {"MEKxyzO", 6},  // the third state waits for the fourth byte
      {"MEXMEKO", 6},
      {"MMEKO", -1},   // a second M does not restart the marker
      {"MEKKO", 4},
      {"meko", -1},
  };
  for (const Case& c : cases) {
    // The scanner remembers how much of the marker it has seen, so each case needs a reset or it
    // would begin in the state the last one left.
    net_shutdown();
    int started = -1;
    for (int i = 0; c.bytes[i] && started < 0; ++i)
      if (net_scan_marker(static_cast<uint8_t>(c.bytes[i]))) started = i;
    EXPECT_EQ(started, c.starts_after) << c.bytes;
  }
}

// The actor starts at (1024, 2048) and ends at (4096, 6144), so its speed is 3072 + 4096 = 7168.
// The first packet also makes the hidden actor visible.
TEST_F(NetWorld, GoodPacketMovesTheActor) {
  feed(wire(packet_from(1, 4 * 1024, 6 * 1024, 7, 9 * 1024)));
  EXPECT_EQ(vertex.x, 4 * 1024);
  EXPECT_EQ(vertex.y, 6 * 1024);
  EXPECT_EQ(vertex.z, 3 * 1024);
  EXPECT_EQ(actor.angle, 1608);
  EXPECT_EQ(actor.region, &region);
  EXPECT_EQ(actor.speed, 3 * 1024 + 4 * 1024);  // Manhattan distance moved
  EXPECT_EQ(actor.flags & OBJ_INVISIBLE, 0u);
  EXPECT_EQ(remote[1], 9 * 1024);
  EXPECT_EQ(net_bad_packets(), 0);
}

TEST_F(NetWorld, ASplitPacketIsFoundAcrossFrames) {
  std::vector<uint8_t> w = wire(packet_from(1, 50 * 1024, 0, 7));
  // The first 20 bytes end after the feet field, so the actor must not move until the other 24
  // arrive.
  feed(std::vector<uint8_t>(w.begin(), w.begin() + 20));
  EXPECT_EQ(vertex.x, 1024);
  feed(std::vector<uint8_t>(w.begin() + 20, w.end()));
  EXPECT_EQ(vertex.x, 50 * 1024);
}

TEST_F(NetWorld, OnlyTheNewestGoodPacketOfAFrameIsApplied) {
  std::vector<uint8_t> bytes = wire(packet_from(1, 11 * 1024, 0, 7));
  std::vector<uint8_t> later = wire(packet_from(1, 22 * 1024, 0, 7));
  std::vector<uint8_t> damaged = wire(packet_from(1, 33 * 1024, 0, 7));
  // Byte 10 belongs to x, so the byte sum no longer matches. The damaged packet comes last to show
  // that it is counted but does not displace the good one before it.
  damaged[10] ^= 1;
  bytes.insert(bytes.end(), later.begin(), later.end());
  bytes.insert(bytes.end(), damaged.begin(), damaged.end());
  feed(bytes);
  EXPECT_EQ(vertex.x, 22 * 1024);
  EXPECT_EQ(net_bad_packets(), 1);
}

// The bad counter separates two kinds of refusal. A wrong checksum or an unusable region counts as
// bad; a packet of this node, of a node out of range or of a node without an actor is dropped
// uncounted.
TEST_F(NetWorld, PacketsThatMayNotMoveAnActorAreDropped) {
  WorldObject actor2{};
  Vertex vertex2{};
  actor2.vertex1 = &vertex2;
  struct Case {
    const char* what;
    NetPacket packet;
    bool damage;
    bool actor_for_node2;
    bool moves;       // the actor of the packet's node moves
    int32_t bad;      // counted bad packets
  } cases[] = {
      {"checksum mismatch", packet_from(1, 5 * 1024, 0, 7), true, false, false, 1},
      {"own node", packet_from(0, 5 * 1024, 0, 7), false, false, false, 0},
      {"node 2 without an actor", packet_from(2, 5 * 1024, 0, 7), false, false, false, 0},
      {"node 2 with an actor", packet_from(2, 5 * 1024, 0, 7), false, true, true, 0},
      {"node 4", packet_from(4, 5 * 1024, 0, 7), false, true, false, 0},
      {"node -1", packet_from(-1, 5 * 1024, 0, 7), false, true, false, 0},
      {"region -1", packet_from(1, 5 * 1024, 0, -1), false, false, false, 1},
      {"region 20000", packet_from(1, 5 * 1024, 0, 20000), false, false, false, 1},
      {"region slot empty", packet_from(1, 5 * 1024, 0, 8), false, false, false, 1},
  };
  for (const Case& c : cases) {
    net_shutdown();
    vertex.x = vertex2.x = 1024;
    net_player_actors[2] = c.actor_for_node2 ? &actor2 : nullptr;
    std::vector<uint8_t> w = wire(c.packet);
    // Byte 12 is the lowest byte of y, which is zero in these packets, so the flip puts the sum
    // off by 16.
    if (c.damage) w[12] ^= 0x10;
    feed(w);
    Vertex& moved = c.packet.node == 2 ? vertex2 : vertex;
    EXPECT_EQ(moved.x == 5 * 1024, c.moves) << c.what;
    // Guards against a packet moving the wrong actor: node 1's vertex must stay at 1024 when node
    // 2's actor moves.
    EXPECT_EQ(vertex.x, c.packet.node == 1 && c.moves ? 5 * 1024 : 1024) << c.what;
    EXPECT_EQ(net_bad_packets(), c.bad) << c.what;
  }
  net_player_actors[2] = nullptr;
}

// Each axis moves by 4294967295, more than 32 bits can hold with a sign, so the distance has to be
// summed in a wider type and then capped at INT32_MAX.
TEST_F(NetWorld, WildCoordinatesSaturateTheSpeed) {
  vertex.x = INT32_MIN;
  vertex.y = INT32_MIN;
  feed(wire(packet_from(1, INT32_MAX, INT32_MAX, 7)));
  EXPECT_EQ(vertex.x, INT32_MAX);
  EXPECT_EQ(actor.speed, INT32_MAX);
}

TEST_F(NetWorld, RingKeepsOneByteFreeAndCountsOverflowOncePerPut) {
  std::vector<uint8_t> bytes(NET_RING_BYTES - 1, 'x');
  EXPECT_TRUE(net_ring_put(bytes.data(), static_cast<int>(bytes.size())));
  uint8_t more[10] = {};
  EXPECT_FALSE(net_ring_put(more, 10));
  EXPECT_EQ(net_ring_overflows(), 1);
  int count = 0;
  // Drained with net_ring_get directly, so the filler never reaches the marker scanner. The count
  // shows that the refused put added nothing to the ring.
  while (net_ring_has_data()) {
    net_ring_get();
    ++count;
  }
  EXPECT_EQ(count, NET_RING_BYTES - 1);
  // After wrapping the ring still delivers a packet whole.
  feed(wire(packet_from(1, 8 * 1024, 0, 7)));
  EXPECT_EQ(vertex.x, 8 * 1024);
}

// A configured peer is judged by address and port alone. A broadcast peer is unknown at first: the
// port must match and the datagram must be a whole good packet of another node before its sender
// is latched. From then on the address decides here too.
TEST(NetPeerFilter, AcceptsOnlyThePeer) {
  const uint32_t peer = 0x7F000001, other = 0x0A000005;
  const int port = 4001;
  std::vector<uint8_t> good = wire(packet_from(1, 0, 0, 7));
  std::vector<uint8_t> own = wire(packet_from(0, 0, 0, 7));
  std::vector<uint8_t> damaged = good;
  damaged[8] ^= 1;
  std::vector<uint8_t> garbage = {'M', 'E', 'K', 'O', 1, 2, 3};

  NetPeerFilter configured{peer, port, false, false};
  // Garbage from the configured peer passes, because a packet may arrive split over datagrams and
  // a piece alone cannot be checked. The bytes are judged later, by the collector.
  EXPECT_TRUE(net_peer_accepts(&configured, peer, port, garbage, 0));
  EXPECT_FALSE(net_peer_accepts(&configured, other, port, good, 0));
  EXPECT_FALSE(net_peer_accepts(&configured, peer, port + 1, good, 0));

  NetPeerFilter broadcast{0xFFFFFFFF, port, true, false};
  EXPECT_FALSE(net_peer_accepts(&broadcast, other, port + 1, good, 0)) << "wrong port";
  for (const auto& d : {garbage, damaged, own})
    EXPECT_FALSE(net_peer_accepts(&broadcast, other, port, d, 0)) << "no good packet of the peer";
  EXPECT_FALSE(broadcast.latched);
  EXPECT_TRUE(net_peer_accepts(&broadcast, peer, port, good, 0));
  EXPECT_TRUE(broadcast.latched);
  EXPECT_TRUE(net_peer_accepts(&broadcast, peer, port, garbage, 0)) << "latched peer";
  EXPECT_FALSE(net_peer_accepts(&broadcast, other, port, good, 0)) << "another host";
}

// ---- Through the socket, on loopback ----

using loopback::bound_socket;
using loopback::free_base_port;

void send_to(int s, int port, const std::vector<uint8_t>& bytes) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
  sendto(s, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
}

// Waits (bounded) until a datagram is readable on s.
bool readable(int s) {
  pollfd p{s, POLLIN, 0};
  // poll returns 0 when the two seconds run out, so a lost datagram fails the caller's assertion
  // instead of blocking it in recv.
  return poll(&p, 1, 2000) == 1;
}

class NetLoopback : public NetWorld {
 protected:
  // The address and base port are set before net_start, which binds this node to base. The test's
  // own socket takes base + 1 and plays node 1.
  void SetUp() override {
    NetWorld::SetUp();
    base = free_base_port();
    ASSERT_NE(base, 0);
    std::strcpy(saved_peer, net_peer_address);
    saved_port = net_base_port;
    std::strcpy(net_peer_address, "127.0.0.1");
    net_base_port = base;
    peer = bound_socket("127.0.0.1", base + 1);
    ASSERT_GE(peer, 0);
    net_start();
    ASSERT_EQ(plat_udp_local_port(), base);
  }
  void TearDown() override {
    net_shutdown();
    if (peer >= 0) close(peer);
    std::strcpy(net_peer_address, saved_peer);
    net_base_port = saved_port;
    NetWorld::TearDown();
  }
  // Runs frames until the loopback datagrams sent so far have been read.
  void frames() {
    // Gives the kernel 20 ms to deliver, then runs a single net_frame, so whatever a test expects
    // must be taken in by that one frame.
    usleep(20000);
    net_frame();
  }

  int base = 0;
  int peer = -1;
  char saved_peer[64];
  int saved_port = 0;
};

TEST_F(NetLoopback, ExchangesStateWithThePeerOnly) {
  // This node's state reaches the peer as one 44-byte datagram.
  net_frame();
  ASSERT_TRUE(readable(peer));
  // Larger than a packet on purpose: recv cuts a datagram to the buffer, so a 44-byte buffer would
  // hide one that is too long.
  uint8_t received[600];
  EXPECT_EQ(recv(peer, received, sizeof received, 0), NET_PACKET_BYTES);
  EXPECT_EQ(std::memcmp(received, "MEKO", 4), 0);
  EXPECT_EQ(received[4], 0);

  // Forged packets from another port and from another loopback address at
  // the peer's port change nothing.
  int stranger = bound_socket("127.0.0.1", 0);
  // Shares the peer's port and differs only in address, while stranger shares the address and
  // differs in port, so each half of the check is tested alone.
  int other_host = bound_socket("127.0.0.2", base + 1);
  ASSERT_GE(stranger, 0);
  ASSERT_GE(other_host, 0);
  send_to(stranger, base, wire(packet_from(1, 66 * 1024, 0, 7)));
  send_to(other_host, base, wire(packet_from(1, 66 * 1024, 0, 7)));
  frames();
  EXPECT_EQ(vertex.x, 1024);

  // An oversized datagram of garbage, then the peer's packet split in two.
  std::vector<uint8_t> noise(2000, 'M');
  // A second M throws the scanner back to its start, so the bytes cancel in pairs. An even number
  // of them leaves it ready for the real packet; an odd number would make it reject that packet's
  // own M.
  send_to(peer, base, noise);
  std::vector<uint8_t> w = wire(packet_from(1, 12 * 1024, 5 * 1024, 7, 3));
  // Nine bytes hold the marker, the node and the first byte of x, so the cut falls inside a field.
  send_to(peer, base, std::vector<uint8_t>(w.begin(), w.begin() + 9));
  send_to(peer, base, std::vector<uint8_t>(w.begin() + 9, w.end()));
  frames();
  EXPECT_EQ(vertex.x, 12 * 1024);
  EXPECT_EQ(vertex.y, 5 * 1024);
  EXPECT_EQ(remote[1], 3);
  close(stranger);
  close(other_host);
}

TEST_F(NetLoopback, TheBadPacketCountIsPrintedOnceAtShutdown) {
  std::vector<uint8_t> damaged = wire(packet_from(1, 5 * 1024, 0, 7));
  damaged[9] ^= 1;
  send_to(peer, base, damaged);
  send_to(peer, base, damaged);
  frames();
  EXPECT_EQ(net_bad_packets(), 2);
  testing::internal::CaptureStderr();
  net_shutdown();
  // The second call must add nothing to the captured text: the count is reported once and then
  // cleared.
  net_shutdown();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "\r\nNetwork: 2 bad packets dropped");
}

// A flood of forged packets from a sender that is not the peer: the peer's
// packet, sent after each frame's hundred of them, still moves the actor in
// that very frame, and no forged one ever does.
TEST_F(NetWorld, AFloodFromAnotherSenderDoesNotStarveThePeer) {
  struct Case {
    const char* what;
    const char* peer_address;  // as -NETIP gives it
    const char* flood_from;    // the flooding socket's address
    bool at_peer_port;         // the flood comes from the peer's port
  } cases[] = {
      {"a configured peer, a flood from another port", "127.0.0.1", "127.0.0.1", false},
      {"a broadcast peer, a flood from another host at the peer's port", "255.255.255.255", "127.0.0.2", true},
  };
  constexpr int kFrames = 1000, kFloodPerFrame = 100;  // 100,000 datagrams
  char saved_peer[64];
  std::strcpy(saved_peer, net_peer_address);
  int saved_port = net_base_port;
  for (const Case& c : cases) {
    net_shutdown();
    vertex.x = 1024;
    int base = free_base_port();
    ASSERT_NE(base, 0);
    std::strcpy(net_peer_address, c.peer_address);
    net_base_port = base;
    int peer = bound_socket("127.0.0.1", base + 1);
    int flood = bound_socket(c.flood_from, c.at_peer_port ? base + 1 : 0);
    int probe = bound_socket("127.0.0.1", 0);
    ASSERT_GE(peer, 0) << c.what;
    ASSERT_GE(flood, 0) << c.what;
    ASSERT_GE(probe, 0) << c.what;
    // The probe is bound to port 0, which lets the system choose, so its port has to be asked for.
    // It comes back in network order and is converted before send_to converts it again.
    sockaddr_in probe_address{};
    socklen_t probe_length = sizeof probe_address;
    getsockname(probe, reinterpret_cast<sockaddr*>(&probe_address), &probe_length);
    net_start();
    ASSERT_EQ(plat_udp_local_port(), base) << c.what;
    // Well formed, with a right checksum and node 1, so only the sender's address or port gives it
    // away. Its negative x can never equal a frame's target, which is always positive.
    const std::vector<uint8_t> forged = wire(packet_from(1, -77 * 1024, 0, 7));
    int followed = 0;
    for (int frame = 1; frame <= kFrames; ++frame) {
      // The broadcast peer is taken from its first packet, before the flood starts.
      for (int i = 0; frame > 1 && i < kFloodPerFrame; ++i) send_to(flood, base, forged);
      // Every frame has its own x, so a packet taken in one frame late would not match and would
      // lower the count.
      send_to(peer, base, wire(packet_from(1, frame * 1024, 0, 7)));
      // Loopback delivers in order: once the probe sent last is in, so is the rest.
      send_to(peer, ntohs(probe_address.sin_port), {1});
      ASSERT_TRUE(readable(probe)) << c.what;
      uint8_t byte;
      // Takes the probe's byte out, or the next frame's wait would end at once on this old one.
      recv(probe, &byte, 1, 0);
      // Only the receiving half of the frame: nothing is sent to the broadcast address.
      net_poll_socket();
      net_process_ring();
      if (vertex.x == frame * 1024) ++followed;
      ASSERT_NE(vertex.x, -77 * 1024) << c.what << ", frame " << frame;
    }
    EXPECT_EQ(followed, kFrames) << c.what;
    net_shutdown();
    close(peer);
    close(flood);
    close(probe);
  }
  // Put back once, after both cases, because these settings are global and NetWorld's TearDown
  // does not restore them.
  std::strcpy(net_peer_address, saved_peer);
  net_base_port = saved_port;
}

}  // namespace
