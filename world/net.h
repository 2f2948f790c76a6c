// The two-node network state exchange.
#pragma once

#include "core/types.h"

void net_start();
void net_frame();
// Closes the network link (world release with mask 0x1).
void net_shutdown();
// Empties the receive ring (a level's player start).
void net_ring_reset();
