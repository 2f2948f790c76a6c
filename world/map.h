// The map reader (.QLV, text and binary).
#pragma once

// 0 on success, -1 after a reported error, -2 when memory ran out.
int map_load(const char* map_name);
