// Placeholder: stands for the network state exchange until it is built; single player.
#include "world/net.h"

void net_start() {}
void net_frame() {}
void net_shutdown() {}
void net_ring_reset() {}
