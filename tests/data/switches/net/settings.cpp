// The rollback driver's setting readers build "HNET_RB_<NAME>".
int e(void* d) { return setting_int(d, "DEPTH", 0, 0, 1); }
