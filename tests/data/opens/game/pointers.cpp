// A fixture for scripts/check-opens: the system's open taken as a value, in a
// file that has no variable of that name.
#include <fcntl.h>

int open_through_parentheses(const char* path) { return (open)(path, O_RDONLY); }
int (*const opener)(const char*, int, ...) = &open;
int (*const global_opener)(const char*, int, ...) = &::open;
