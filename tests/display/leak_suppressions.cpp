// What the leak checker of the sanitizer build leaves alone in the window
// tests and the program tests: the session bus library SDL's X11 driver
// loads keeps a buffer for the process.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }
