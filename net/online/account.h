// Account sign-in: the browser sign-in through the lobby host's HTTP
// interface, the identity secret file, the proof that yields a session
// token for the lobby hello, the public handle and sign-out. All HTTP runs
// on one worker thread, one job at a time; the main thread starts jobs and
// reads copies of the state. Also the SHA-256 and HMAC the proofs use and
// the URL opener.
#pragma once
#include <cstddef>
#include <cstdint>

enum {
  HNET_ACCOUNT_SIGNED_OUT = 0,
  HNET_ACCOUNT_WORKING = 1,
  HNET_ACCOUNT_SIGNED_IN = 2,
  HNET_ACCOUNT_ERROR = 3,
};

void hnet_account_set_secret_path(const char* path);
void hnet_account_init(const char* lobby_url);
void hnet_account_pump();
int hnet_account_login_begin();
int hnet_account_sign_out();
int hnet_account_set_handle(const char* handle);
int hnet_account_available();
int hnet_account_state();
// Texts copied out under the account's lock; valid until the same getter
// is called again (main thread).
const char* hnet_account_handle();
const char* hnet_account_username();
const char* hnet_account_error();
const char* hnet_account_session();
// Cancels and joins a running job (at shutdown; safe to call twice).
void hnet_account_shutdown();
// 1 opened, 0 refused (not http or https) or the browser could not start.
int hnet_open_url(const char* url);

struct HNetSha256 {
  void* ctx;  // the shared streaming digest's context (base/sha256)
};
void hnet_sha256_init(HNetSha256* ctx);
void hnet_sha256_update(HNetSha256* ctx, const void* data, size_t length);
void hnet_sha256_final(HNetSha256* ctx, uint8_t out[32]);
void hnet_sha256_compute(const void* data, size_t length, uint8_t out[32]);
// HMAC-SHA-256 of message under key, as 64 lower-case hex digits (out: 65 bytes).
void hmac_sha256_hex(const char* key, const char* message, char out[65]);

// Test seams. The opener replaces the browser start (null restores
// xdg-open); the host, port and scheme the client took from its URL.
typedef int (*HNetAccountOpenFn)(const char* url);
void hnet_account_set_url_opener(HNetAccountOpenFn fn);
const char* hnet_account_server_host();
int hnet_account_server_port();
int hnet_account_server_tls();
int hnet_account_job_running();
// Forgets everything, as at process start (joins any job first).
void hnet_account_reset();
