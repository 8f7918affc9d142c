// Account sign-in client: the player's identity on the lobby host (a secret
// file beside the program, a session token the hello carries, the display
// handle) and the sign-in jobs that talk to the host's HTTP interface.
// Main thread API; the jobs run on their own worker.
#pragma once

void hnet_account_set_secret_path(const char* path);
void hnet_account_init(const char* lobby_url);
void hnet_account_pump();
int hnet_account_login_begin();
int hnet_account_sign_out();
int hnet_account_set_handle(const char* handle);
int hnet_account_available();
int hnet_account_state();  // 0 signed out, 1 working, 2 signed in, 3 failed
const char* hnet_account_handle();
const char* hnet_account_username();
const char* hnet_account_error();
const char* hnet_account_session();
