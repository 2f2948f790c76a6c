// Shared between the platform layer's own sources; not for other modules.
#pragma once
#include <cstdint>

#if defined(__SANITIZE_ADDRESS__)
#define PLAT_LEAK_CHECKS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PLAT_LEAK_CHECKS 1
#endif
#endif
#ifdef PLAT_LEAK_CHECKS
#include <sanitizer/lsan_interface.h>
#endif

// Graphics drivers keep what they allocate while SDL sets a window or a
// renderer up, and SDL unloads them before the leak check runs; the sanitizer
// builds leave those blocks out of the leak report, all else is still checked.
struct PlatDriverAllocations {
#ifdef PLAT_LEAK_CHECKS
  PlatDriverAllocations() { __lsan_disable(); }
  ~PlatDriverAllocations() { __lsan_enable(); }
#else
  PlatDriverAllocations() {}
  ~PlatDriverAllocations() {}
#endif
  PlatDriverAllocations(const PlatDriverAllocations&) = delete;
  PlatDriverAllocations& operator=(const PlatDriverAllocations&) = delete;
};

// One console line through SDL's logging: "dravo: " is put before it and a
// line feed after it.
void plat_log(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Fills the 256-byte table from SDL scan code to DOS scan code.
void plat_fill_scan_table(uint8_t* table);
// The first SDL scan code of the key table with that DOS code, -1 when none.
int plat_first_scancode_of(int dos);
// Forgets the joystick as SDL quits.
void plat_joy_forget();
