// Loopback sockets for the network tests: a bound UDP socket and a free pair of ports.
#pragma once
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <random>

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

// A base port whose pair base, base + 1 is free. The pair is drawn below the
// system's ephemeral range, where no other socket of the machine is given a
// port on its own while the game under test has not bound it yet.
inline int free_base_port() {
  static std::mt19937 dice{std::random_device{}() ^ static_cast<uint32_t>(getpid())};
  std::uniform_int_distribution<int> pick(20000, 32000);
  for (int attempt = 0; attempt < 50; ++attempt) {
    int base = pick(dice);
    int s0 = bound_socket("0.0.0.0", base), s1 = bound_socket("0.0.0.0", base + 1);
    if (s0 >= 0) close(s0);
    if (s1 >= 0) close(s1);
    if (s0 >= 0 && s1 >= 0) return base;
  }
  return 0;
}

}  // namespace loopback
