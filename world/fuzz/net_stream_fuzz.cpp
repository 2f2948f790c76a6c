// Feeds arbitrary bytes, as received datagrams, through the network ring,
// marker scanner, collector and apply step on a small world: one region and
// the actors of nodes 1 and 2. The input is a run of datagrams, each a length
// byte and that many bytes (the last one takes what is left); each is a frame.
#include <cstddef>
#include <cstdint>

#include "script/base/skill_cells.h"
#include "world/net.h"
#include "world/records/world.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Region region;
  static Vertex vertices[2];
  static WorldObject actors[2];
  static Fixed node = 0, remote[4];
  net_shutdown();
  region = Region{};
  region.index = 3;
  world_region_table[3] = &region;
  for (int i = 0; i < 2; ++i) {
    vertices[i] = Vertex{};
    actors[i] = WorldObject{};
    actors[i].vertex1 = &vertices[i];
    net_player_actors[i + 1] = &actors[i];
  }
  vm_skill_node = &node;
  vm_skill_remote_1 = &remote[1];
  vm_skill_remote_2 = &remote[2];
  size_t at = 0;
  while (at < size) {
    size_t length = data[at++];
    if (length > size - at) length = size - at;
    net_ring_put(data + at, static_cast<int>(length));
    net_process_ring();
    at += length;
  }
  world_region_table[3] = nullptr;
  net_player_actors[1] = net_player_actors[2] = nullptr;
  vm_skill_node = vm_skill_remote_1 = vm_skill_remote_2 = nullptr;
  return 0;
}
