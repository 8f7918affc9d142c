// A fixture for scripts/check-opens: a stream buffer opened by name.
inline void read_buffer(const char* path) {
  std::filebuf buffer;
  buffer.open(path, std::ios::in);
}
