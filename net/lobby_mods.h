// Mod readiness of a lobby room: which members lack a package of the
// host's mod plan, or the files a planned package needs. The start request
// refuses with these. Package ids compare byte for byte.
#pragma once
#include <cstddef>

// Over the members other than this player: the total lacked plan packages;
// the first member with a lack gives its name and "id@version". Buffers
// may be null.
int hnet_lobby_match_blocked_by_mods(char* name, size_t name_size, char* package, size_t package_size);
// Over the seated members other than this player: the total missing files;
// the first such member gives its name and its first "id/file" entry.
int hnet_lobby_match_blocked_by_files(char* name, size_t name_size, char* files, size_t files_size);
