#include <low/plain.h>
