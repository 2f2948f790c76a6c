// The two-node network state exchange.
#pragma once

void net_start();
void net_frame();
