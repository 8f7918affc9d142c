// Holds a single global integer, set to zero, without functions.
int imported_unused = 0;
