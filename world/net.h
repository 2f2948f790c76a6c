// The two-node network state exchange: each node sends its player's state once
// a frame as a UDP datagram and shows the other node's player as an actor.
#pragma once
#include <chrono>
#include <cstdint>
#include <span>

#include "core/types.h"

// The datagram as the fields it carries; on the wire it is 44 bytes of
// little-endian words (net_packet_encode).
struct NetPacket {
  char marker[4];     // "MEKO"
  int32_t node;       // NODE >> 10
  Fixed x, y;         // PLAYER_X, PLAYER_Y
  Fixed feet;         // PLAYER_Z - PLAYER_SIZE
  Fixed floor_hgt;    // FLOOR_HGT of the player's region
  Fixed angle;        // PLAYER_ANGLE
  int32_t region;     // index of the player's region, -1 for none
  Fixed remote;       // REMOTE_n of the sending node n; 0 outside 0..3
  uint32_t checksum;  // sum of the wire bytes 4..35, each unsigned
  int32_t zero;
};

constexpr int NET_PACKET_BYTES = 44;
constexpr int NET_BODY_BYTES = 36;  // what the collector keeps: node field to checksum
constexpr int NET_RING_BYTES = 16384;
constexpr int NET_POLL_DATAGRAMS = 64;  // the peer's datagrams taken into the ring per frame
constexpr int NET_DATAGRAM_BYTES = 512;
// Reading a frame's datagrams stops when none is waiting, or after the time
// bound once at least the datagrams a default socket buffer holds were read.
constexpr int NET_POLL_MIN_READS = 256;
constexpr std::chrono::microseconds NET_POLL_TIME_BOUND{2000};

// Start-up, after the map is read: opens the link for the NODE option.
void net_start();
// Once a frame, after drawing: receive, send, apply the newest good packet.
void net_frame();
// Closes the network link (world release with mask 0x1); the count of bad
// packets, when not 0, is printed then. Every receive state is forgotten, with
// or without a link.
void net_shutdown();
// Empties the receive ring (a level's player start).
void net_ring_reset();

// ---- The steps of the exchange (used by net_frame; open for tests) ----

// The packet of the current player state, checksum filled in.
NetPacket net_build_packet();
void net_packet_encode(const NetPacket& packet, uint8_t out[NET_PACKET_BYTES]);
// Reads the 36 collected bytes (node field to checksum) back into a packet.
NetPacket net_packet_decode_body(const uint8_t body[NET_BODY_BYTES]);

// Appends bytes; those that do not fit are dropped and counted once. False then.
bool net_ring_put(const uint8_t* bytes, int length);
uint8_t net_ring_get();
bool net_ring_has_data();
int32_t net_ring_overflows();

// The marker scanner: true right after the fourth marker byte.
bool net_scan_marker(uint8_t byte);
// Stores one collected byte; at the 36th byte *collecting becomes false and a
// packet whose checksum holds is returned (it stays intact until the next one).
const uint8_t* net_collect_packet(uint8_t byte, bool* collecting);
int32_t net_bad_packets();
// Applies a collected packet to the sending node's actor; false when dropped.
bool net_apply_packet(const uint8_t body[NET_BODY_BYTES]);
// Feeds every byte of the ring through the scanner and collector and applies
// the newest good packet once the ring is empty (net_frame's receive half).
void net_process_ring();
void net_poll_socket();
void net_send_state();
int net_send(const void* buffer, int length);

// Which datagrams may reach the ring. A configured peer is fixed; with the
// broadcast peer the source of the first datagram that carries a good packet of
// the other node becomes the peer.
struct NetPeerFilter {
  uint32_t address;  // host order; the broadcast address until latched
  int port;
  bool broadcast;    // the peer was given as the broadcast address
  bool latched;
};
bool net_peer_accepts(NetPeerFilter* filter, uint32_t source_address, int source_port,
                      std::span<const uint8_t> datagram, int32_t own_node);
