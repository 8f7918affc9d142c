// Defines one zero integer with external linkage and nothing else.
int dashl_unused = 0;
