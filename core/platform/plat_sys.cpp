/*
 * Stands in for DOS machine services with POSIX calls and keeps its state in file-local variables.
 * Signal handlers only set flags and counters or end the process; the main loop answers by polling
 * plat_stop_requested and counting frames through plat_note_frame_alive. Port reads and writes do
 * nothing, so the speaker and COM2 code above them computes its values without reaching hardware.
 * The UDP part holds one socket: plat_udp_open must succeed before sending or receiving works, and
 * both then rely on the peer address it stored.
 */
#include "core/platform/plat_sys.h"

#include <arpa/inet.h>
#include <csignal>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/common/text.h"
#include "core/platform/plat_video.h"
#include "core/sys.h"

namespace {

char program_path[260] = "DRAVO.EXE";
char data_file_name[13] = "DRAVO.QBN";
// Negative means no override, so zero can still simulate a machine with no free memory.
int64_t free_memory_override = -1;

int current_mode_flag = 0;

// Negative means closed; the other udp_ fields count only while this is a descriptor.
int udp_socket = -1;

// Touched by the signal handlers: only lock-free atomics of the right size.
volatile sig_atomic_t stop_signals = 0;
volatile sig_atomic_t frames_alive = 0;
volatile sig_atomic_t frames_at_term = 0;

// Uses _exit because std::exit would run exit handlers and flush streams, which is not allowed
// inside a signal handler. The frame count is stored before the alarm is set, so the deadline
// handler has a value to compare with.
void on_stop_signal(int signal_number) {
  if (stop_signals > 0) _exit(128 + signal_number);
  stop_signals = 1;
  if (signal_number == SIGTERM) {
    frames_at_term = frames_alive;
    alarm(1);
  }
}

// An unchanged count means no frame was noted during the second after SIGTERM. If it moved, the
// handler does nothing and the loop ends the run through plat_stop_requested.
void on_term_deadline(int) {
  if (frames_alive == frames_at_term) _exit(128 + SIGTERM);
}
bool udp_connected = false;
sockaddr_in udp_peer{};
bool udp_peer_broadcast = false;
int udp_bound_port = 0;


struct ModeSize {
  int mode, width, height;
};
constexpr ModeSize kModeSizes[] = {
    {1, 320, 240},  {36, 320, 240}, {2, 320, 200},  {13, 320, 200}, {35, 320, 200},
    {5, 320, 400},  {39, 320, 400}, {25, 640, 480}, {37, 640, 480}, {38, 800, 600},
    {259, 800, 600},
};

}  // namespace

// The console line goes out before the box, which may wait for the user; a very long text is cut
// there but reaches the box whole.
void plat_fatal(const char* text) {
  char line[1100];
  std::snprintf(line, sizeof line, "dravo: fatal: %s\n", text ? text : "");
  plat_write_line(line);
  plat_error_box("VELMOR Orvane", text ? text : "");
  std::exit(1);
}

void plat_set_program_path(int argc, char** argv) {
  if (argc >= 1 && argv && argv[0]) text_copy_cut(program_path, sizeof program_path, argv[0]);
}

const char* plat_program_path() { return program_path; }
const char* plat_data_file_name() { return data_file_name; }
void plat_set_data_file_name(const char* name) { text_copy_cut(data_file_name, sizeof data_file_name, name); }
int plat_preinit() { return 1; }

// The result is clamped so that it stays positive when held in a signed 32-bit integer. The
// override skips this clamp.
uint32_t plat_free_memory() {
  if (free_memory_override >= 0) return static_cast<uint32_t>(free_memory_override);
  long pages = sysconf(_SC_AVPHYS_PAGES);
  long page_size = sysconf(_SC_PAGESIZE);
  if (pages <= 0 || page_size <= 0) return 0x4000000u;
  unsigned long long bytes = static_cast<unsigned long long>(pages) * static_cast<unsigned long long>(page_size);
  return bytes > 0x7fffffffull ? 0x7fffffffu : static_cast<uint32_t>(bytes);
}

void plat_override_free_memory(int64_t bytes) { free_memory_override = bytes; }

// A folder that already exists counts as success, so callers need not check first. Parent folders
// are not created.
int plat_make_dir(const char* path) {
  if (!path || !path[0]) return -1;
  if (mkdir(path, 0777) == 0) return 0;
  if (errno == EEXIST) {
    struct stat st;
    if (stat(path, &st) == 0 && S_ISDIR(st.st_mode)) return 0;
    errno = ENOTDIR;  // a file stands where the folder should be
  }
  return -1;
}

int plat_get_cwd(char* buffer, size_t size) {
  if (!buffer || size == 0) return -1;
  return getcwd(buffer, size) ? 0 : -1;
}

int plat_port_in(int) { return 0; }
void plat_port_out(int, int) {}

void plat_speaker_tone(int frequency) {
  if (frequency == 0) return;
  // The timer counts at 1193180 Hz. For 440 Hz the divisor is 2711 (0xA97), sent low byte first as
  // 0x97, then 0x0A, the order that the 0xB6 command selects.
  int divisor = 1193180 / frequency;
  plat_port_out(0x43, 0xB6);  // timer channel 2, square wave
  plat_port_out(0x42, divisor & 0xFF);
  plat_port_out(0x42, (divisor >> 8) & 0xFF);
  plat_port_out(0x61, plat_port_in(0x61) | 0x03);
}

void plat_speaker_off() { plat_port_out(0x61, plat_port_in(0x61) & ~0x03); }

void plat_install_stop_signals() {
  struct sigaction action {};
  sigemptyset(&action.sa_mask);
  action.sa_handler = on_stop_signal;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  // The same struct is reused: sigaction copies it at each call, so changing the handler leaves
  // the two earlier registrations alone.
  action.sa_handler = on_term_deadline;
  sigaction(SIGALRM, &action, nullptr);
  // A write past a file-size limit then fails with EFBIG, which the save
  // writer reports, instead of ending the program.
  signal(SIGXFSZ, SIG_IGN);
}

int plat_stop_requested() { return stop_signals > 0 ? 1 : 0; }

void plat_note_frame_alive() { frames_alive = frames_alive + 1; }

int32_t plat_com2_device(int operation) {
  if (operation == 1) return 1024;
  if (operation == 2) {
    int status = plat_port_in(0x2FD);  // line status register of COM2
    if (status & 0x01) {
      int byte = plat_port_in(0x2F8);
      // Status goes above the data byte, with bits 5 and 6 masked off, and the sum is multiplied
      // by 1024. Status 0x61 with byte 0x41 gives (1 * 256 + 65) * 1024 = 328704.
      return (((status & 0x9F) * 256) + byte) * 1024;
    }
    return (status & 0x9F) * 256 * 1024;
  }
  return 0;
}

// Sleeps in steps of about 1 ms and checks the clock after each, so a sleep cut short by a signal
// does not shorten the wait. Returns the time really spent, which can exceed the request.
uint32_t clock_busy_wait_ms(uint32_t ms) {
  uint64_t start = clock_ms();
  uint64_t now = start;
  while (now - start < ms) {
    usleep(1000);
    now = clock_ms();
  }
  return static_cast<uint32_t>(now - start);
}

uint32_t clock_busy_wait_s(uint32_t seconds) { return clock_busy_wait_ms(seconds * 1000); }

// An unknown mode sets both sizes to 0 and returns 0. Either pointer may be null.
int plat_video_mode_size(int mode, int* width, int* height) {
  for (const ModeSize& m : kModeSizes) {
    if (m.mode == mode) {
      if (width) *width = m.width;
      if (height) *height = m.height;
      return 1;
    }
  }
  if (width) *width = 0;
  if (height) *height = 0;
  return 0;
}

void plat_set_video_mode(int mode, int flag) {
  int width = 0, height = 0;
  if (!plat_video_mode_size(mode, &width, &height)) return;
  int flag01 = flag ? 1 : 0;
  // The plane is the one record of the current size: the renderer's set-up
  // resizes it too, and a size kept here would go stale.
  if (width == plat_plane_pitch() && height == plat_plane_height() && flag01 == current_mode_flag) return;
  // The flag is stored only on success, so after a failed change the same request is tried again.
  if (plat_set_resolution(width, height) == 0) current_mode_flag = flag01;
}

int plat_video_mode_stub() { return 1; }
int plat_gfx_clear_stub() { return 0; }
void plat_text_hook() {}
void plat_draw_notify() {}
void plat_progress_hook() {}

void plat_udp_close() {
  if (udp_socket >= 0) close(udp_socket);
  udp_socket = -1;
  udp_connected = false;
  udp_peer = sockaddr_in{};
  udp_peer_broadcast = false;
  udp_bound_port = 0;
}

// Any earlier socket is closed first, even when the arguments are then rejected. The two nodes use
// mirrored ports: with base 5000, node 0 binds 5000 and sends to 5001, and node 1 does the
// reverse. The limit of 65534 keeps base + 1 within 16 bits.
int plat_udp_open(int node, const char* peer_host, int base_port) {
  plat_udp_close();
  if (node < 0 || node > 1 || base_port < 1 || base_port > 65534) return -1;
  const char* host = (peer_host && peer_host[0]) ? peer_host : "255.255.255.255";

  in_addr address{};
  // A numeric address is parsed directly; only other text goes to the resolver, which can block.
  if (inet_pton(AF_INET, host, &address) != 1) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host, nullptr, &hints, &found) != 0 || !found) return -1;
    address = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr;
    freeaddrinfo(found);
  }

  int s = socket(AF_INET, SOCK_DGRAM, 0);
  if (s < 0) return -1;
  int yes = 1;
  // Without this option the system refuses sends to the broadcast address, which is the default
  // peer.
  setsockopt(s, SOL_SOCKET, SO_BROADCAST, &yes, sizeof yes);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = htonl(INADDR_ANY);
  local.sin_port = htons(static_cast<uint16_t>(base_port + node));
  if (bind(s, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
    close(s);
    return -1;
  }
  // Both receive functions need a non-blocking socket; otherwise an empty queue would stall the
  // frame.
  int flags = fcntl(s, F_GETFL, 0);
  if (flags < 0 || fcntl(s, F_SETFL, flags | O_NONBLOCK) != 0) {
    close(s);
    return -1;
  }
  // Shared state is filled in only once every step has succeeded, so a failure above leaves the
  // socket closed.
  udp_socket = s;
  udp_bound_port = base_port + node;
  udp_peer.sin_family = AF_INET;
  udp_peer.sin_addr = address;
  udp_peer.sin_port = htons(static_cast<uint16_t>(base_port + 1 - node));
  udp_peer_broadcast = address.s_addr == htonl(INADDR_BROADCAST);
  udp_connected = true;
  return 0;
}

int plat_udp_send(const void* data, int length) {
  if (udp_socket < 0 || !udp_connected || !data || length < 1) return -1;
  ssize_t n = sendto(udp_socket, data, static_cast<size_t>(length), 0,
                     reinterpret_cast<const sockaddr*>(&udp_peer), sizeof udp_peer);
  return n < 0 ? -1 : static_cast<int>(n);
}

int plat_udp_receive_any(void* buffer, int size, uint32_t* source_address, int* source_port, bool* from_peer) {
  if (from_peer) *from_peer = false;
  if (udp_socket < 0 || !buffer || size < 1) return -1;
  sockaddr_in from{};
  socklen_t from_length = sizeof from;
  // A datagram longer than the buffer is cut to size and the rest is lost.
  ssize_t n = recvfrom(udp_socket, buffer, static_cast<size_t>(size), 0, reinterpret_cast<sockaddr*>(&from),
                       &from_length);
  if (n < 0) return -1;  // nothing waiting, or an error
  if (source_address) *source_address = ntohl(from.sin_addr.s_addr);
  if (source_port) *source_port = ntohs(from.sin_port);
  if (from_peer)
    *from_peer = from.sin_port == udp_peer.sin_port &&
                 (udp_peer_broadcast || from.sin_addr.s_addr == udp_peer.sin_addr.s_addr);
  return static_cast<int>(n);
}

// Throws away datagrams from other senders until one from the peer arrives or the queue is empty.
// An empty datagram from the peer also gives 0, so callers cannot tell it from nothing waiting.
int plat_udp_receive(void* buffer, int size) {
  for (;;) {
    bool from_peer = false;
    int n = plat_udp_receive_any(buffer, size, nullptr, nullptr, &from_peer);
    if (n < 0) return 0;
    if (from_peer) return n;
  }
}

int plat_udp_peer(uint32_t* address, int* port) {
  if (udp_socket < 0) return 0;
  if (address) *address = ntohl(udp_peer.sin_addr.s_addr);
  if (port) *port = ntohs(udp_peer.sin_port);
  return 1;
}

int plat_udp_local_port() { return udp_socket >= 0 ? udp_bound_port : 0; }
