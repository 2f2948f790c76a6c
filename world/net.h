// The two-node network state exchange.
#pragma once

void net_start();
void net_frame();
// Closes the network link (world release with mask 0x1).
void net_shutdown();
