// A fixture for scripts/check-opens: the opens of a .hpp, .inl and .inc.
#include <fstream>

inline void write_out(const char* path) { std::ofstream out(path); }
