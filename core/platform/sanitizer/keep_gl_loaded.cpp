// Sanitizer builds only: keeps the system's GL vendor library loaded for the
// whole run. SDL loads and unloads it around every window with a GL context;
// the library keeps a few hundred small blocks of its own configuration, which
// the leak checker would report, without a name, once the library is gone.
// Kept loaded, those blocks stay reachable and real leaks stay visible.
#include <dlfcn.h>

namespace {
__attribute__((constructor)) void keep_gl_vendor_library_loaded() {
  const char* names[] = {"libEGL_mesa.so.0", "libGLX_mesa.so.0",
                         "/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so",
                         "/usr/lib/x86_64-linux-gnu/dri/kms_swrast_dri.so"};
  for (const char* name : names) dlopen(name, RTLD_LAZY | RTLD_NODELETE);
}
}  // namespace
