// Loopback sockets for the network tests: a bound UDP socket and a free pair of ports.
#pragma once
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

namespace loopback {

inline int bound_socket(const char* address, int port) {
  int s = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  inet_pton(AF_INET, address, &a.sin_addr);
  if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(s);
    return -1;
  }
  return s;
}

// A base port whose pair base, base + 1 is free.
inline int free_base_port() {
  for (int attempt = 0; attempt < 20; ++attempt) {
    int s = bound_socket("127.0.0.1", 0);
    sockaddr_in a{};
    socklen_t len = sizeof a;
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    close(s);
    int base = ntohs(a.sin_port);
    if (base < 1 || base > 65000) continue;
    int s0 = bound_socket("0.0.0.0", base), s1 = bound_socket("0.0.0.0", base + 1);
    if (s0 >= 0) close(s0);
    if (s1 >= 0) close(s1);
    if (s0 >= 0 && s1 >= 0) return base;
  }
  return 0;
}

}  // namespace loopback
