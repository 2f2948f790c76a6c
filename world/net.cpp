// The two-node network state exchange over the platform's UDP socket.
//
// Every received byte is untrusted: datagrams go into a ring, a scanner finds
// the "MEKO" marker, a collector gathers the 36 bytes after it and checks their
// byte sum, and only the newest good packet of a frame moves the remote actor.
#include "world/net.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "core/fixcell.h"
#include "core/input/input.h"
#include "core/msg.h"
#include "core/options.h"
#include "core/platform/plat_sys.h"
#include "script/base/skill_cells.h"
#include "world/records/world.h"

namespace {

constexpr uint32_t BROADCAST_ADDRESS = 0xFFFFFFFFu;
constexpr int32_t NODE_NONE = -1024;

// One marker scanner and collector; the link has one, and the peer filter runs
// a scratch one over a single datagram.
struct NetStream {
  int scan_state = 0;  // 0..3: marker bytes seen so far
  bool collecting = false;
  uint8_t buffers[2][NET_BODY_BYTES] = {};
  int collect_buffer = 0;  // the buffer being filled
  int fill = 0;
  uint32_t sum = 0;
};

struct NetLink {
  uint8_t ring[NET_RING_BYTES] = {};
  int read = 0, write = 0;
  int32_t overflows = 0;
  NetStream stream;
  int32_t bad_packets = 0;
  const uint8_t* newest = nullptr;  // the newest good packet of the frame
  bool active = false;
  int connection_kind = 0;
  NetPeerFilter peer{};
};

NetLink link_state;

uint32_t read_le32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void write_le32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

Fixed* remote_cell(int node) {
  switch (node) {
    case 0: return vm_skill_remote_0;
    case 1: return vm_skill_remote_1;
    case 2: return vm_skill_remote_2;
    case 3: return vm_skill_remote_3;
    default: return nullptr;
  }
}

Fixed node_skill() { return vm_skill_node ? *vm_skill_node : net_node_start; }

bool scan(NetStream& s, uint8_t byte) {
  switch (s.scan_state) {
    case 0:
      if (byte == 'M') s.scan_state = 1;
      return false;
    case 1:
      s.scan_state = byte == 'E' ? 2 : 0;
      return false;
    case 2:
      s.scan_state = byte == 'K' ? 3 : 0;
      return false;
    default:
      // Only the fourth marker byte ends the wait; anything else keeps it.
      if (byte != 'O') return false;
      s.scan_state = 0;
      return true;
  }
}

// Gives the completed packet when its sum holds; counts a bad one in *bad.
const uint8_t* collect(NetStream& s, uint8_t byte, bool* collecting, int32_t* bad) {
  uint8_t* buffer = s.buffers[s.collect_buffer];
  buffer[s.fill] = byte;
  if (s.fill < 32) s.sum += byte;
  if (++s.fill < NET_BODY_BYTES) return nullptr;
  *collecting = false;
  bool good = s.sum == read_le32(buffer + 32);
  s.fill = 0;
  s.sum = 0;
  if (!good) {
    ++*bad;
    return nullptr;
  }
  s.collect_buffer ^= 1;
  return buffer;
}

// Whether a collected packet names a node that may move an actor here.
bool other_node(const uint8_t* body, int32_t own_node) {
  int32_t node = static_cast<int32_t>(read_le32(body));
  return node >= 0 && node < WORLD_NET_NODES && node != own_node;
}

}  // namespace

// ---- Packet ----

NetPacket net_build_packet() {
  NetPacket p{};
  std::memcpy(p.marker, "MEKO", 4);
  int32_t node = node_skill() >> 10;
  p.node = node;
  p.x = fix_cell(vm_skill_player_x);
  p.y = fix_cell(vm_skill_player_y);
  p.feet = static_cast<Fixed>(static_cast<uint32_t>(fix_cell(vm_skill_player_z)) -
                              static_cast<uint32_t>(fix_cell(vm_skill_player_size)));
  p.floor_hgt = world_player_region ? world_player_region->floor_hgt : 0;
  p.angle = fix_cell(input_skill_player_angle);
  p.region = world_player_region ? world_player_region->index : -1;
  p.remote = fix_cell(remote_cell(node));
  uint8_t wire[NET_PACKET_BYTES];
  net_packet_encode(p, wire);
  p.checksum = read_le32(wire + 36);
  return p;
}

void net_packet_encode(const NetPacket& p, uint8_t out[NET_PACKET_BYTES]) {
  std::memcpy(out, p.marker, 4);
  const int32_t words[] = {p.node, p.x, p.y, p.feet, p.floor_hgt, p.angle, p.region, p.remote};
  for (int i = 0; i < 8; ++i) write_le32(out + 4 + 4 * i, static_cast<uint32_t>(words[i]));
  uint32_t sum = 0;
  for (int i = 4; i < 36; ++i) sum += out[i];
  write_le32(out + 36, sum);
  write_le32(out + 40, 0);
}

NetPacket net_packet_decode_body(const uint8_t body[NET_BODY_BYTES]) {
  NetPacket p{};
  std::memcpy(p.marker, "MEKO", 4);
  auto word = [&](int i) { return static_cast<int32_t>(read_le32(body + 4 * i)); };
  p.node = word(0);
  p.x = word(1);
  p.y = word(2);
  p.feet = word(3);
  p.floor_hgt = word(4);
  p.angle = word(5);
  p.region = word(6);
  p.remote = word(7);
  p.checksum = read_le32(body + 32);
  return p;
}

// ---- Ring ----

bool net_ring_put(const uint8_t* bytes, int length) {
  NetLink& l = link_state;
  for (int i = 0; i < length; ++i) {
    int next = (l.write + 1) % NET_RING_BYTES;
    if (next == l.read) {
      ++l.overflows;
      return false;
    }
    l.ring[l.write] = bytes[i];
    l.write = next;
  }
  return true;
}

uint8_t net_ring_get() {
  NetLink& l = link_state;
  if (l.read == l.write) return 0;
  uint8_t byte = l.ring[l.read];
  l.read = (l.read + 1) % NET_RING_BYTES;
  return byte;
}

bool net_ring_has_data() { return link_state.read != link_state.write; }

int32_t net_ring_overflows() { return link_state.overflows; }

void net_ring_reset() { link_state.read = link_state.write = 0; }

// ---- Scanner, collector, apply ----

bool net_scan_marker(uint8_t byte) { return scan(link_state.stream, byte); }

const uint8_t* net_collect_packet(uint8_t byte, bool* collecting) {
  return collect(link_state.stream, byte, collecting, &link_state.bad_packets);
}

int32_t net_bad_packets() { return link_state.bad_packets; }

bool net_apply_packet(const uint8_t body[NET_BODY_BYTES]) {
  NetPacket p = net_packet_decode_body(body);
  if (!other_node(body, node_skill() >> 10)) return false;
  WorldObject* actor = net_player_actors[p.node];
  if (!actor || !actor->vertex1) return false;
  Region* region = p.region >= 0 && p.region <= WORLD_LAST_REGION_INDEX
                       ? world_region_table[p.region]
                       : nullptr;
  if (!region) {
    ++link_state.bad_packets;
    return false;
  }
  actor->flags &= ~OBJ_INVISIBLE;
  int64_t moved = std::llabs(int64_t(p.x) - actor->vertex1->x) +
                  std::llabs(int64_t(p.y) - actor->vertex1->y);
  actor->speed = static_cast<Fixed>(std::min<int64_t>(moved, INT32_MAX));
  actor->vertex1->x = p.x;
  actor->vertex1->y = p.y;
  actor->vertex1->z = p.feet;
  actor->angle = p.angle;
  actor->region = region;
  if (Fixed* remote = remote_cell(p.node)) *remote = p.remote;
  return true;
}

void net_process_ring() {
  NetLink& l = link_state;
  while (net_ring_has_data()) {
    uint8_t byte = net_ring_get();
    if (!l.stream.collecting) {
      l.stream.collecting = net_scan_marker(byte);
    } else if (const uint8_t* packet = net_collect_packet(byte, &l.stream.collecting)) {
      l.newest = packet;
    }
  }
  if (l.newest) {
    net_apply_packet(l.newest);
    l.newest = nullptr;
  }
}

// ---- Peer filter and socket ----

bool net_peer_accepts(NetPeerFilter* f, uint32_t source_address, int source_port,
                      std::span<const uint8_t> datagram, int32_t own_node) {
  if (source_port != f->port) return false;
  if (!f->broadcast || f->latched) return source_address == f->address;
  // Not latched yet: only a datagram that holds a good packet of the other
  // node on its own may name the peer.
  NetStream scratch;
  int32_t bad = 0;
  for (uint8_t byte : datagram) {
    if (!scratch.collecting) {
      scratch.collecting = scan(scratch, byte);
    } else if (const uint8_t* packet = collect(scratch, byte, &scratch.collecting, &bad)) {
      if (other_node(packet, own_node)) {
        f->address = source_address;
        f->latched = true;
        return true;
      }
    }
  }
  return false;
}

void net_poll_socket() {
  NetLink& l = link_state;
  uint8_t datagram[NET_DATAGRAM_BYTES];
  // Only the peer's datagrams count toward the frame's limit, so a flood from
  // anyone else cannot push them out; reading past such a flood is bounded
  // in time, once a socket buffer's worth has been read.
  auto started = std::chrono::steady_clock::now();
  int taken = 0;
  for (int reads = 1; taken < NET_POLL_DATAGRAMS; ++reads) {
    uint32_t source = 0;
    int port = 0;
    bool from_peer = false;
    int n = plat_udp_receive_any(datagram, sizeof datagram, &source, &port, &from_peer);
    if (n < 0) return;
    n = std::min(n, NET_DATAGRAM_BYTES);
    if (from_peer && n > 0 &&
        net_peer_accepts(&l.peer, source, port, std::span<const uint8_t>(datagram, n), node_skill() >> 10)) {
      net_ring_put(datagram, n);
      ++taken;
    }
    if (reads >= NET_POLL_MIN_READS && std::chrono::steady_clock::now() - started >= NET_POLL_TIME_BOUND) return;
  }
}

int net_send(const void* buffer, int length) { return plat_udp_send(buffer, length); }

void net_send_state() {
  uint8_t wire[NET_PACKET_BYTES];
  net_packet_encode(net_build_packet(), wire);
  net_send(wire, NET_PACKET_BYTES);
}

// ---- Link ----

void net_start() {
  NetLink& l = link_state;
  Fixed node = node_skill();
  if (node == NODE_NONE) return;
  if (node < 0 || node > 2047) {
    msg_printf("\r\nNetwork: -NODE %d is out of range (0..1)", node >> 10);
    return;
  }
  // -IPX, -TCP, -MODEM and -COM are accepted without effect, so the
  // connection kind is always the one of -IPX.
  l.connection_kind = 1;
  int n = node >> 10;
  if (plat_udp_open(n, net_peer_address, net_base_port) != 0) {
    msg_printf("\r\nNetwork: cannot open UDP port %d for node %d - running single player",
               net_base_port + n, n);
    return;
  }
  uint32_t peer_address = BROADCAST_ADDRESS;
  int peer_port = 0;
  plat_udp_peer(&peer_address, &peer_port);
  l.peer = NetPeerFilter{peer_address, peer_port, peer_address == BROADCAST_ADDRESS, false};
  net_ring_reset();
  l.active = true;
  msg_printf("\r\nNetwork: node %d on UDP %d, peer %s:%d", n, net_base_port + n,
             net_peer_address[0] ? net_peer_address : "255.255.255.255", peer_port);
}

void net_frame() {
  if (!link_state.active) return;
  net_poll_socket();
  net_send_state();
  net_process_ring();
}

void net_shutdown() {
  NetLink& l = link_state;
  if (l.active) {
    if (l.bad_packets != 0) msg_printf("\r\nNetwork: %d bad packets dropped", l.bad_packets);
    plat_udp_close();
  }
  link_state = NetLink{};
}
