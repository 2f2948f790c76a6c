// Making a patch: the line diff of an original and an edited file, checked by
// applying it back, then written into the store and recorded in its index.
#pragma once
#include <cstddef>
#include <cstdint>

// Whether the name can be a resource name in the index (one word of 1 to 63
// characters without a folder): 1, or 0 after a warning.
int ptool_check_index_name(const char* name);

// 0 on success (the report printed), 1 after a "velmorpatch: " warning.
int ptool_make_patch(const char* store, const uint8_t* original, size_t original_size,
                     const char* index_name, const char* edited_path);
