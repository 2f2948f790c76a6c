// The tool's operations on files, shared by the command line and the window.
#pragma once

// Prints "<sha256> <size> <base name>"; 0, or 1 after "cannot read".
int ptool_hash_file(const char* path);

// Makes a patch of edited against the original file; the index name is name,
// or the original's base name when name is null or empty. 0 or 1.
int ptool_add_file(const char* store, const char* original, const char* edited, const char* name);

// The same with the archive entry name as the original. 0 or 1.
int ptool_add_archive_entry(const char* store, const char* archive, const char* name,
                            const char* edited);

// Applies the patch to the original and writes the result to out. 0 or 1.
int ptool_apply_patch_file(const char* patch, const char* original, const char* out);
