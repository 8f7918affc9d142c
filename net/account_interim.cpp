// INTERIM: the account client stays signed out until the sign-in client
// lands in its own unit; every job is refused and every text is empty.
#include "net/account.h"

void hnet_account_set_secret_path(const char*) {}
void hnet_account_init(const char*) {}
void hnet_account_pump() {}
int hnet_account_login_begin() { return -1; }
int hnet_account_sign_out() { return -1; }
int hnet_account_set_handle(const char*) { return -1; }
int hnet_account_available() { return 0; }
int hnet_account_state() { return 0; }
const char* hnet_account_handle() { return ""; }
const char* hnet_account_username() { return ""; }
const char* hnet_account_error() { return ""; }
const char* hnet_account_session() { return ""; }
