// The POSIX services that stand in for the DOS services the engine was written
// against (memory and standard error are core/sys.h's): fatal errors, folders, free memory, the
// program path, video-mode sizes, the PC speaker and serial stubs, busy waits,
// and the UDP socket of the two-node network game.
#pragma once
#include <cstddef>
#include <cstdint>


[[noreturn]] void plat_fatal(const char* text);

void plat_set_program_path(int argc, char** argv);
const char* plat_program_path();
const char* plat_data_file_name();
void plat_set_data_file_name(const char* name);
int plat_preinit();

// Available physical memory in bytes, at most 0x7fffffff (64 MiB when unknown).
uint32_t plat_free_memory();
// Test hook: a value >= 0 replaces the measured free memory; negative restores it.
void plat_override_free_memory(int64_t bytes);

int plat_make_dir(const char* path);
int plat_get_cwd(char* buffer, size_t size);

// Stopping the program from outside: the first SIGINT or SIGTERM asks the main
// loop to end; a second one, or a SIGTERM whose frame has not reached the event
// pump again a second later (a script that loops without WAIT), ends the
// process at once with status 128 + the signal. SIGXFSZ is ignored, so that
// a file-size limit makes a write fail rather than end the program.
void plat_install_stop_signals();
// 1 once a stop signal came; the event pump then ends the run.
int plat_stop_requested();
// Called by the event pump: the main loop is alive.
void plat_note_frame_alive();

int plat_port_in(int port);
void plat_port_out(int port, int value);
void plat_speaker_tone(int frequency);
void plat_speaker_off();
int32_t plat_com2_device(int operation);

uint32_t clock_busy_wait_ms(uint32_t ms);
uint32_t clock_busy_wait_s(uint32_t seconds);

int plat_video_mode_size(int mode, int* width, int* height);
void plat_set_video_mode(int mode, int flag);
int plat_video_mode_stub();
int plat_gfx_clear_stub();
void plat_text_hook();
void plat_draw_notify();
void plat_progress_hook();

int plat_udp_open(int node, const char* peer_host, int base_port);
int plat_udp_send(const void* data, int length);
int plat_udp_receive(void* buffer, int size);
// One waiting datagram of any sender, without waiting: its length (which may
// be 0), or -1 when none is waiting, on error or without a socket; its source
// address (host order) and port, and whether plat_udp_receive would take it
// (the peer's port and, unless the peer is the broadcast address, its address).
// The caller decides how many others it reads past in a frame.
int plat_udp_receive_any(void* buffer, int size, uint32_t* source_address, int* source_port, bool* from_peer);
// The peer's address (host order) and port: 1, or 0 without a socket.
int plat_udp_peer(uint32_t* address, int* port);
void plat_udp_close();
// The local port the socket is bound to, or 0 without a socket (used by tests).
int plat_udp_local_port();
