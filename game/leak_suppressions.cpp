// What the leak checker of the sanitizer build leaves alone in the
// programs and the window tests: the session bus library SDL's X11 driver
// loads keeps a buffer for the process, and so does Xlib's input method
// set-up. Only those two libraries are named: a leak of ours still fails.
#include <dlfcn.h>

#include <initializer_list>

extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\nleak:libX11.so\n"; }

#if defined(__SANITIZE_ADDRESS__)
// Mesa's libraries stay loaded after SDL lets them go, so what they keep for
// the process is still reachable from them at exit, not an unnamed leak.
static const bool s_mesa_kept = [] {
  for (const char* lib : {"libGLX_mesa.so.0", "/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so"})
    dlopen(lib, RTLD_NOW | RTLD_NODELETE);
  return true;
}();
#endif
