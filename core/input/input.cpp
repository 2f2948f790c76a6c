// Placeholder: stands for the input pass until it is built; no device and no key.
#include "core/input/input.h"

#include <strings.h>

int32_t input_device_flags = 0x03;

void input_clear_keys() {}
void input_keyq_reset(int) {}
void input_query_devices(int32_t* flags) {
  if (flags) *flags &= ~0x03;
}
int input_frame() { return 0; }
void input_alias_defaults() {}

int input_key_code(const char* name) {
  // Only the keys of the default key options, until the key-name table exists.
  struct Row {
    const char* name;
    int code;
  };
  static constexpr Row rows[] = {{"F11", 87}, {"W", 17}, {"S", 31}, {"A", 30}, {"D", 32}};
  for (const Row& r : rows)
    if (name && strcasecmp(name, r.name) == 0) return r.code;
  return 0;
}

int input_mouse_button_code(const char*) { return -1; }
int input_alias_add(uint32_t, uint32_t) { return 0; }
void input_alias_remove(int) {}
void input_alias_clear() {}
int input_alias_count() { return 0; }
const KeyAlias* input_alias_at(int) { return nullptr; }
int input_joybind_add(uint32_t, uint32_t, uint32_t, uint32_t) { return 0; }
void input_joybind_clear() {}
int input_joybind_parse(const char*, uint32_t*, uint32_t*) { return 0; }
