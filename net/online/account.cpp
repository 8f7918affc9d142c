// Account sign-in (see the header). The worker writes the texts and the
// state under one mutex and the main thread copies them out under it; the
// flags are atomics. The worker is joinable: a new job and shutdown cancel
// and join the old one, so no thread outlives the state it touches. Every
// secret file is written owner-only through a ".tmp" sibling and a rename.
#include "net/online/account.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "net/online/account_internal.h"
#include "net/online/lobby/lobby_internal.h"
#include "platform/clock.h"
#include "platform/process.h"
#include "base/sha256.h"
#include "platform/files.h"

namespace {

// Used when no secret path is set, and as the second place to look when the configured file cannot
// be opened.
const char kDefaultSecretFile[] = "rqeijlv_ewpish";
// The reply member that carries the secret at the end of a login; log_body searches for it to hide
// the value.
const char kSecretKey[] = "rqeijlv_ewpish";
// Waits before the second and the third proof attempt.
constexpr uint32_t kSessionBackoffMs = 250;
constexpr uint32_t kSessionBackoff2Ms = 750;
// Each unfinished poll is followed by 8 waits of 250 ms, so 150 polls give the player about 300
// seconds plus the time of the requests.
constexpr int kPolls = 150;

enum { JOB_LOGIN = 1, JOB_PROVE = 2, JOB_HANDLE = 3, JOB_SIGN_OUT = 4 };

// The state shared by the public functions and the worker. An identity counts as present only when
// player_id and secret are both non-empty; an empty session means there is none. proof_started
// lets the pump start the proof of a saved identity once until a reset.
struct Account {
  // Under mu.
  AccountServer server;
  char secret_path[512];
  char player_id[64];
  char secret[96];
  char session[1024];
  char handle[64];
  char username[64];
  char error[200];
  char pending_handle[64];
  int state;
  int inited;
  int identity_loaded;
  int proof_started;
};

// Guards g_acc. It is not recursive, so a function that takes it must not be called with it held.
std::mutex g_mu;
Account g_acc;
std::atomic<int> g_discord_unavailable{0};
std::atomic<int> g_job_running{0};
// Asks the running job to stop. The worker looks at it between requests and during pauses, so a
// request under way is finished first.
std::atomic<int> g_cancel{0};
std::thread g_worker;
// Pairs g_job_running with the condition variable; it is separate from g_mu, so waiting for a job
// does not block the worker's access to the account.
std::mutex g_done_mu;
std::condition_variable g_done_cv;
std::atomic<HNetAccountOpenFn> g_opener{nullptr};

void cut(char* out, size_t size, const char* text) { lobby_copy_cut(out, size, text); }

// ---- State, under the lock ----

void set_state(int state, const char* error) {
  // A null error leaves the previous text in place.
  std::lock_guard<std::mutex> lock(g_mu);
  g_acc.state = state;
  if (error) cut(g_acc.error, sizeof g_acc.error, error);
}

// Leaves the state alone, so a failed name change does not sign the player out.
void set_error(const char* error) {
  std::lock_guard<std::mutex> lock(g_mu);
  cut(g_acc.error, sizeof g_acc.error, error);
}

// ---- The secret file ----

const char* path_or_default(const char* path) { return path[0] ? path : kDefaultSecretFile; }

// 0 with both fields, -1 when the file is missing or holds no identity.
int secret_read(const char* path, char* id, size_t id_size, char* secret, size_t secret_size) {
  FILE* f = platform_file_open_regular_note(path, "online");
  // -2 marks a file that could not be opened, apart from -1 for one without a usable identity.
  // load_identity tries the default file only on -2.
  if (!f) return -2;
  char line[168];
  size_t n = fread(line, 1, 167, f);
  fclose(f);
  line[n] = 0;
  line[strcspn(line, "\r\n")] = 0;
  char* space = strchr(line, ' ');
  // The line is "id secret". A line with no space, with a leading space or with nothing after the
  // space is turned down before either output is written.
  if (!space || space == line || !space[1]) return -1;
  *space = 0;
  cut(id, id_size, line);
  cut(secret, secret_size, space + 1);
  return 0;
}

// Owner-only through a ".tmp" sibling: 0, or -1 with the old file kept.
int secret_write(const char* path, const char* id, const char* secret) {
  char tmp[600];
  snprintf(tmp, sizeof tmp, "%s.tmp", path);
  // O_NOFOLLOW refuses a symbolic link under the temporary name, and O_NONBLOCK keeps the open
  // from hanging on a FIFO. The mode counts only when the file is created, so fchmod below sets it
  // again for a leftover one.
  int fd = open(tmp, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
  if (fd < 0) return -1;
  char line[200];
  int len = snprintf(line, sizeof line, "%s %s\n", id, secret);
  // A short write counts as failure, and fsync comes before the rename so that the new name does
  // not point at contents not yet flushed.
  int ok = fchmod(fd, 0600) == 0 && len > 0 && write(fd, line, (size_t)len) == len && fsync(fd) == 0;
  // close stands first in the expression so that the descriptor is closed even after an earlier
  // step failed.
  ok = close(fd) == 0 && ok;
  // rename replaces the target in one step, so a reader finds either the old or the new file,
  // never a half-written one.
  if (!ok || rename(tmp, path) != 0) {
    unlink(tmp);
    return -1;
  }
  return 0;
}

// Runs with g_mu already held by hnet_account_init, so it must not call the helpers that lock it,
// secret_store among them.
void load_identity() {
  char id[64] = "", secret[96] = "";
  const char* path = path_or_default(g_acc.secret_path);
  int rc = secret_read(path, id, sizeof id, secret, sizeof secret);
  // When the configured file cannot be opened, the identity is taken from the default file and
  // copied over. A failed copy is only logged; the identity is still used for this run.
  if (rc == -2 && g_acc.secret_path[0]) {
    rc = secret_read(kDefaultSecretFile, id, sizeof id, secret, sizeof secret);
    if (rc == 0 && secret_write(g_acc.secret_path, id, secret) != 0)
      fprintf(stderr, "hnet_account: could not copy the sign-in to %s\n", g_acc.secret_path);
  }
  if (rc != 0) return;
  cut(g_acc.player_id, sizeof g_acc.player_id, id);
  cut(g_acc.secret, sizeof g_acc.secret, secret);
}

// Rejected or signed out: the file, the identity and the session go.
void secret_forget() {
  // Takes g_mu itself, so callers must not hold it.
  std::lock_guard<std::mutex> lock(g_mu);
  unlink(path_or_default(g_acc.secret_path));
  g_acc.player_id[0] = 0;
  memset(g_acc.secret, 0, sizeof g_acc.secret);
  g_acc.session[0] = 0;
}

// The file is written first and memory changes only when that worked, so a failed save leaves the
// previous identity in use. The lock is held during the disk write, and getters wait for it.
int secret_store(const char* id, const char* secret) {
  std::lock_guard<std::mutex> lock(g_mu);
  if (secret_write(path_or_default(g_acc.secret_path), id, secret) != 0) {
    fprintf(stderr, "hnet_account: could not save the sign-in to %s\n", path_or_default(g_acc.secret_path));
    return -1;
  }
  cut(g_acc.player_id, sizeof g_acc.player_id, id);
  cut(g_acc.secret, sizeof g_acc.secret, secret);
  return 0;
}

// ---- The worker's pieces ----

// Sleeps in 10 ms steps through the clock seam, ending early on cancel.
void pause_ms(uint32_t ms) {
  for (uint32_t waited = 0; waited < ms && !g_cancel.load(); waited += 10) platform_delay_ms(10);
}

// JSON string value of the reply, decoded as the flat reader does.
void reply_str(const char* reply, const char* key, char* out, size_t size) {
  // Emptied first, so that callers can test out[0] for a member that is missing.
  out[0] = 0;
  hnet_lobby_json_get_str(reply, key, out, size);
}

// Escaped for a request: control characters dropped, at most max characters.
void req_escape(const char* text, char* out, size_t max) {
  // `out` must have room for max + 1 bytes; callers pass pairs such as 127 and 126. The caps are
  // chosen together with the request buffers, so raising one means checking the snprintf sizes
  // too.
  char buf[512];
  hnet_lobby_json_escape(text, buf, sizeof buf);
  cut(out, max + 1, buf);
  size_t n = strlen(out);
  if (n && out[n - 1] == '\\' && (n < 2 || out[n - 2] != '\\')) out[n - 1] = 0;  // no half escape
}

// The job's own copy of what it needs from g_acc, so that requests run without g_mu held.
// start_job creates it and the worker deletes it. refused_plain stays set once a request was
// refused.
struct JobCtx {
  AccountServer server;
  char player_id[64];
  char secret[96];
  int refused_plain;
};

int post(JobCtx* j, const char* path, const char* body, char* reply, size_t size) {
  int rc = account_http_post(&j->server, path, body, reply, size);
  if (rc == ACCOUNT_HTTP_REFUSED_PLAIN) j->refused_plain = 1;
  return rc;
}

// The key is the hex text of the secret's SHA-256, not its raw 32 bytes, and the proof is the
// 64-digit hex HMAC over the nonce. Requests carry this proof in place of the secret.
void proof_of(const char* secret, const char* nonce, char proof[65]) {
  uint8_t digest[32];
  char key[65];
  hnet_sha256_compute(secret, strlen(secret), digest);
  sha256_hex(digest, key);
  hmac_sha256_hex(key, nonce, proof);
}

// The nonce of a challenge: the status, with nonce filled on a 200.
int challenge(JobCtx* j, char* nonce, size_t size) {
  char id[127], body[200], reply[4096];
  req_escape(j->player_id, id, 126);
  snprintf(body, sizeof body, "{\"player_id\":\"%s\"}", id);
  int status = post(j, "/auth/challenge", body, reply, sizeof reply);
  // Cleared before the status check, so a failed request leaves an empty nonce rather than an
  // uninitialised buffer.
  nonce[0] = 0;
  if (status == 200) reply_str(reply, "nonce", nonce, size);
  return status;
}

// These statuses are taken as a verdict on the identity and lead job_prove to forget it; other
// failures keep it for a retry.
int rejected(int status) { return status == 401 || status == 403 || status == 404; }

// 0 session, 1 identity rejected, 2 failure worth retrying.
int prove_and_get_session(JobCtx* j) {
  if (!j->player_id[0] || !j->secret[0]) return 1;
  char nonce[128];
  int status = challenge(j, nonce, sizeof nonce);
  if (rejected(status)) return 1;
  // A 200 without a nonce cannot be answered with a proof and counts as a passing failure.
  if (status != 200 || !nonce[0]) return 2;
  char id[127], esc_nonce[256], proof[65], body[600], reply[4096];
  proof_of(j->secret, nonce, proof);
  req_escape(j->player_id, id, 126);
  req_escape(nonce, esc_nonce, 255);
  // At the caps the parts are 126, 255 and 64 characters, which with the fixed text stay below
  // 600.
  snprintf(body, sizeof body, "{\"player_id\":\"%s\",\"nonce\":\"%s\",\"proof\":\"%s\"}", id, esc_nonce, proof);
  status = post(j, "/auth/session", body, reply, sizeof reply);
  if (rejected(status)) return 1;
  if (status != 200) return 2;
  char session[1024], handle[64], user[64];
  reply_str(reply, "session", session, sizeof session);
  reply_str(reply, "handle", handle, sizeof handle);
  reply_str(reply, "discord_username", user, sizeof user);
  // Taken after the last request, so getters on the main thread do not wait for the network.
  std::lock_guard<std::mutex> lock(g_mu);
  cut(g_acc.session, sizeof g_acc.session, session);
  cut(g_acc.handle, sizeof g_acc.handle, handle);
  cut(g_acc.username, sizeof g_acc.username, user);
  // A 200 without a session is not a sign-in and is retried.
  return session[0] ? 0 : 2;
}

// Tries up to three times, pausing 250 ms and then 750 ms. Success and rejection end it at once;
// only a result of 2 goes round again.
void job_prove(JobCtx* j) {
  static const uint32_t waits[2] = {kSessionBackoffMs, kSessionBackoff2Ms};
  for (int attempt = 0; attempt < 3; attempt++) {
    if (attempt > 0) {
      pause_ms(waits[attempt - 1]);
      if (g_cancel.load()) return;
    }
    int r = prove_and_get_session(j);
    // Checked before the result, because a retry would be refused the same way; worker sets the
    // error state afterwards.
    if (j->refused_plain) return;
    if (r == 0) {
      set_state(HNET_ACCOUNT_SIGNED_IN, nullptr);
      return;
    }
    // The server no longer accepts the identity, so keeping it would fail again at the next start.
    if (r == 1) {
      secret_forget();
      set_state(HNET_ACCOUNT_SIGNED_OUT, nullptr);
      return;
    }
    // A cancelled job leaves the state as it is; a login that cancelled it sets its own.
    if (g_cancel.load()) return;
  }
  // After three failures only the session is cleared. The identity and its file remain, which the
  // message promises.
  std::lock_guard<std::mutex> lock(g_mu);
  g_acc.session[0] = 0;
  g_acc.state = HNET_ACCOUNT_ERROR;
  cut(g_acc.error, sizeof g_acc.error,
      "Could not reach the sign-in server. Your sign-in is saved; this will retry next time.");
}

// The reply body for a log line: 80 bytes at most, the secret's value hidden.
void log_body(const char* reply, char* out, size_t size) {
  char text[81];
  // The cut comes before the search: if it splits the key, the value lay beyond the 80 bytes and
  // is already gone.
  cut(text, sizeof text, reply);
  char* key = strstr(text, kSecretKey);
  if (key) {
    // Everything after the key may be (part of) the secret: it is dropped.
    snprintf(key, (size_t)(text + sizeof text - key), "%s\":\"***\"", kSecretKey);
  }
  cut(out, size, text);
}

// Asks the server for a URL and a code, opens the URL in the browser, then polls with the code
// until the server gives a final answer, the polls run out or the job is cancelled.
void job_login(JobCtx* j) {
  char reply[4096], url[1024], code[128];
  int status = post(j, "/auth/discord/start", "{}", reply, sizeof reply);
  if (j->refused_plain) return;
  if (status == 503) {
    // Makes hnet_account_available return 0 until a later start succeeds or the account is reset.
    g_discord_unavailable = 1;
    set_state(HNET_ACCOUNT_ERROR, "This lobby server does not offer Discord sign-in.");
    return;
  }
  reply_str(reply, "url", url, sizeof url);
  reply_str(reply, "code", code, sizeof code);
  if (status != 200 || !url[0] || !code[0]) {
    set_state(HNET_ACCOUNT_ERROR, "Could not reach the lobby server to start the sign-in.");
    return;
  }
  g_discord_unavailable = 0;
  // The URL comes from the server's reply; hnet_open_url turns down anything that is not http or
  // https.
  if (!hnet_open_url(url)) {
    set_state(HNET_ACCOUNT_ERROR, "Could not launch a browser. Check your default browser setup, then press Retry.");
    return;
  }
  char esc[159], body[200];
  req_escape(code, esc, 158);
  snprintf(body, sizeof body, "{\"code\":\"%s\"}", esc);
  for (int poll = 0; poll < kPolls && !g_cancel.load(); poll++) {
    status = post(j, "/auth/discord/poll", body, reply, sizeof reply);
    if (j->refused_plain) return;
    // 202 means the player has not finished in the browser yet. Any other status ends the loop.
    if (status == 202) {
      for (int i = 0; i < 8 && !g_cancel.load(); i++) pause_ms(250);
      continue;
    }
    if (status == 200) {
      char session[1024], handle[64], user[64], secret[96], id[64];
      reply_str(reply, "session", session, sizeof session);
      reply_str(reply, "handle", handle, sizeof handle);
      reply_str(reply, "discord_username", user, sizeof user);
      reply_str(reply, kSecretKey, secret, sizeof secret);
      reply_str(reply, "player_id", id, sizeof id);
      // The identity is stored only when both parts arrived. secret_store takes g_mu, so this has
      // to come before the lock below.
      int stored = secret[0] && id[0] && secret_store(id, secret) == 0;
      memset(secret, 0, sizeof secret);
      std::lock_guard<std::mutex> lock(g_mu);
      cut(g_acc.handle, sizeof g_acc.handle, handle);
      cut(g_acc.username, sizeof g_acc.username, user);
      // Signed in requires both a saved identity and a session. With either one missing the
      // session is emptied and the player is asked to retry.
      if (stored && session[0]) {
        cut(g_acc.session, sizeof g_acc.session, session);
        g_acc.state = HNET_ACCOUNT_SIGNED_IN;
      } else {
        g_acc.session[0] = 0;
        g_acc.state = HNET_ACCOUNT_ERROR;
        cut(g_acc.error, sizeof g_acc.error, "Discord sign-in did not complete. Press Retry.");
      }
      return;
    }
    char shown[96];
    log_body(reply, shown, sizeof shown);
    fprintf(stderr, "hnet_account: poll ended with HTTP %d %s\n", status, shown);
    // A 403 mentioning "expired" gets its own text, and a negative status means no HTTP answer
    // came at all.
    if (status == 403 && strstr(reply, "expired"))
      set_state(HNET_ACCOUNT_ERROR, "That sign-in expired before it finished. Press Retry to start a new one.");
    else if (status < 0)
      set_state(HNET_ACCOUNT_ERROR, "Lost contact with the lobby server during sign-in. Press Retry.");
    else
      set_state(HNET_ACCOUNT_ERROR, "Discord sign-in did not complete. Press Retry.");
    return;
  }
  // The loop also ends on cancel, and then the time-out text would be wrong.
  if (g_cancel.load()) return;
  set_state(HNET_ACCOUNT_ERROR, "Discord did not answer in time. Press Retry.");
}

// Failures are reported through the error text alone, which hnet_account_set_handle reads once the
// job has ended.
void job_set_handle(JobCtx* j, const char* handle) {
  if (!j->player_id[0] || !j->secret[0]) {
    set_error("Sign in before changing your name.");
    return;
  }
  char nonce[128];
  // Asks for a fresh nonce, since the proof is computed for this one request.
  if (challenge(j, nonce, sizeof nonce) != 200 || !nonce[0]) {
    set_error("Could not reach the lobby server.");
    return;
  }
  char id[127], esc_nonce[256], esc_handle[159], proof[65], body[800], reply[4096];
  proof_of(j->secret, nonce, proof);
  req_escape(j->player_id, id, 126);
  req_escape(nonce, esc_nonce, 255);
  req_escape(handle, esc_handle, 158);
  snprintf(body, sizeof body, "{\"player_id\":\"%s\",\"nonce\":\"%s\",\"proof\":\"%s\",\"handle\":\"%s\"}", id,
           esc_nonce, proof, esc_handle);
  if (post(j, "/auth/handle", body, reply, sizeof reply) != 200) {
    set_error("That name can't be used. Please pick another one.");
    return;
  }
  char got[64];
  reply_str(reply, "handle", got, sizeof got);
  std::lock_guard<std::mutex> lock(g_mu);
  // Keeps the name as the server returned it, which may differ from what was typed.
  cut(g_acc.handle, sizeof g_acc.handle, got);
}

// Revoking on the server is tried once and its result ignored; the local sign-out below happens
// either way, so it also works offline.
void job_sign_out(JobCtx* j) {
  char nonce[128];
  if (j->player_id[0] && j->secret[0] && challenge(j, nonce, sizeof nonce) == 200 && nonce[0]) {
    char id[127], esc_nonce[256], proof[65], body[600], reply[4096];
    proof_of(j->secret, nonce, proof);
    req_escape(j->player_id, id, 126);
    req_escape(nonce, esc_nonce, 255);
    snprintf(body, sizeof body, "{\"player_id\":\"%s\",\"nonce\":\"%s\",\"proof\":\"%s\"}", id, esc_nonce, proof);
    post(j, "/auth/secret/revoke", body, reply, sizeof reply);
  }
  // Must come before the lock below: it takes g_mu itself and would deadlock under it.
  secret_forget();
  std::lock_guard<std::mutex> lock(g_mu);
  g_acc.handle[0] = 0;
  g_acc.username[0] = 0;
  g_acc.state = HNET_ACCOUNT_SIGNED_OUT;
}

// Runs one job on its own thread. The handle is passed by value and the context is owned here, so
// neither depends on the starter's stack.
void worker(int kind, JobCtx* j, std::string handle) {
  switch (kind) {
    case JOB_LOGIN: job_login(j); break;
    case JOB_PROVE: job_prove(j); break;
    case JOB_HANDLE: job_set_handle(j, handle.c_str()); break;
    case JOB_SIGN_OUT: job_sign_out(j); break;
    default: break;
  }
  // Login and proof return without setting a state when a plain connection was refused, so it is
  // set here. The other two jobs report their own outcome.
  if (j->refused_plain && kind != JOB_SIGN_OUT && kind != JOB_HANDLE)
    set_state(HNET_ACCOUNT_ERROR, "Lost contact with the lobby server during sign-in. Press Retry.");
  // Wiped before the memory goes back to the heap.
  memset(j->secret, 0, sizeof j->secret);
  delete j;
  {
    // Cleared under g_done_mu so that a waiter cannot check the flag, miss the change and then
    // sleep through the notification.
    std::lock_guard<std::mutex> lock(g_done_mu);
    g_job_running = 0;
  }
  g_done_cv.notify_all();
}

// Waits up to ms of real time for the running job to end: 1 when it did.
int wait_job(int ms) {
  std::unique_lock<std::mutex> lock(g_done_mu);
  // The condition is tested again at the time-out, so a job that ends just then still counts as
  // ended.
  return g_done_cv.wait_for(lock, std::chrono::milliseconds(ms), [] { return g_job_running.load() == 0; });
}

// The check is needed because join throws on a thread that was never started or has been joined
// already.
void join_worker() {
  if (g_worker.joinable()) g_worker.join();
}

// Callers first make sure that no job is running and clear g_cancel; otherwise the join below
// would block, or the new job would stop early. Returns 0, or -1 when no thread could be started.
int start_job(int kind) {
  // A joinable thread left at exit would end the process: the first job
  // arranges for the worker to be cancelled and joined before that.
  static const int at_exit = atexit(hnet_account_shutdown);
  (void)at_exit;
  join_worker();  // the previous job has ended: its thread is collected
  JobCtx* j = new JobCtx();
  std::string handle;
  {
    // Takes a snapshot under the lock; a later change to the server or the identity reaches the
    // next job, not this one.
    std::lock_guard<std::mutex> lock(g_mu);
    j->server = g_acc.server;
    cut(j->server.extra_ca, sizeof j->server.extra_ca, lobby_tls_extra_ca());
    cut(j->player_id, sizeof j->player_id, g_acc.player_id);
    cut(j->secret, sizeof j->secret, g_acc.secret);
    handle = g_acc.pending_handle;
  }
  // Set before the thread exists. Set afterwards, it could overwrite the 0 of a worker that had
  // already finished, and the job would seem to run for ever.
  g_job_running = 1;
  try {
    g_worker = std::thread(worker, kind, j, handle);
  } catch (...) {
    // No worker exists to clear the flag or delete the context, so both are undone here.
    g_job_running = 0;
    delete j;
    return -1;
  }
  return 0;
}

// A getter's copy, taken under the lock.
const char* copy_out(char* out, size_t size, const char* text) {
  // The caller gets its own buffer instead of a pointer into g_acc, which the worker may rewrite.
  // Each getter has one static buffer, so its next call overwrites the text returned before.
  std::lock_guard<std::mutex> lock(g_mu);
  cut(out, size, text);
  return out;
}

int default_open(const char* url) {
  const char* argv[] = {"xdg-open", url, nullptr};
  // Success means that the process was started, not that a page was shown.
  return platform_process_spawn("xdg-open", argv) == 0;
}

}  // namespace


// Call it before hnet_account_init, which reads the file once. A null or empty path selects the
// default file.
void hnet_account_set_secret_path(const char* path) {
  std::lock_guard<std::mutex> lock(g_mu);
  cut(g_acc.secret_path, sizeof g_acc.secret_path, path ? path : "");
}

void hnet_account_init(const char* lobby_url) {
  const char* u = lobby_url ? lobby_url : "";
  int tls = 0;
  if (strncmp(u, "wss://", 6) == 0) {
    u += 6;
    tls = 1;
  } else if (strncmp(u, "ws://", 5) == 0) {
    u += 5;
  }
  char authority[192];
  size_t n = strcspn(u, "/");
  if (n > sizeof authority - 1) n = sizeof authority - 1;
  memcpy(authority, u, n);
  authority[n] = 0;
  int port = 8765;
  char* colon = strrchr(authority, ':');
  // A colon followed by "]" lies inside a bracketed IPv6 host and does not introduce a port.
  if (colon && !strchr(colon, ']')) {
    port = atoi(colon + 1);
    *colon = 0;
  }
  std::lock_guard<std::mutex> lock(g_mu);
  cut(g_acc.server.host, sizeof g_acc.server.host, authority);
  g_acc.server.port = port;
  g_acc.server.tls = tls;
  // A repeated call changes the server only; the identity and the state stay as they are.
  if (g_acc.inited) return;
  g_acc.inited = 1;
  g_acc.state = HNET_ACCOUNT_SIGNED_OUT;
  load_identity();
  g_acc.identity_loaded = 1;
}

// Meant to be called regularly. Once an identity is present it starts one proof in the background,
// and after that it does nothing until a reset, even when that proof failed.
void hnet_account_pump() {
  if (g_job_running.load()) return;
  {
    std::lock_guard<std::mutex> lock(g_mu);
    if (!g_acc.inited || g_acc.proof_started || !g_acc.player_id[0] || !g_acc.secret[0]) return;
    // Set before the job starts, so a failed start is not tried again at the next call.
    g_acc.proof_started = 1;
    g_acc.state = HNET_ACCOUNT_WORKING;
  }
  g_cancel = 0;
  if (start_job(JOB_PROVE) != 0) set_state(HNET_ACCOUNT_ERROR, nullptr);
}

// Replaces a running job: cancels it and waits up to 2 seconds. If it is still inside a request,
// this returns -1 with g_cancel left set, so the old job still winds down and a later call can
// succeed.
int hnet_account_login_begin() {
  if (g_job_running.load()) {
    g_cancel = 1;
    if (!wait_job(2000)) {
      set_error("Still finishing the last sign-in attempt. Try again in a moment.");
      return -1;
    }
  }
  // Cleared only once the old job has ended; earlier, that job could miss the cancel and go on.
  g_cancel = 0;
  {
    std::lock_guard<std::mutex> lock(g_mu);
    g_acc.state = HNET_ACCOUNT_WORKING;
    g_acc.error[0] = 0;
  }
  return start_job(JOB_LOGIN);
}

int hnet_account_sign_out() {
  // Unlike a login, this does not cancel a running job; the caller has to try again.
  if (g_job_running.load()) return -1;
  g_cancel = 0;
  return start_job(JOB_SIGN_OUT);
}

int hnet_account_set_handle(const char* handle) {
  if (g_job_running.load() || !handle || !handle[0]) return -1;
  {
    std::lock_guard<std::mutex> lock(g_mu);
    cut(g_acc.pending_handle, sizeof g_acc.pending_handle, handle);
    // The error text is the job's result here, so an old one must go before the job starts.
    g_acc.error[0] = 0;
  }
  g_cancel = 0;
  if (start_job(JOB_HANDLE) != 0) return -1;
  // Blocks the caller for up to 4 seconds. A slower job carries on, and a failure after that shows
  // up only in hnet_account_error.
  wait_job(4000);
  std::lock_guard<std::mutex> lock(g_mu);
  return g_acc.error[0] ? -1 : 0;
}

int hnet_account_available() { return !g_discord_unavailable.load(); }
int hnet_account_state() {
  std::lock_guard<std::mutex> lock(g_mu);
  return g_acc.state;
}
const char* hnet_account_handle() {
  static char out[64];
  return copy_out(out, sizeof out, g_acc.handle);
}
const char* hnet_account_username() {
  static char out[64];
  return copy_out(out, sizeof out, g_acc.username);
}
const char* hnet_account_error() {
  static char out[200];
  return copy_out(out, sizeof out, g_acc.error);
}
const char* hnet_account_session() {
  static char out[1024];
  return copy_out(out, sizeof out, g_acc.session);
}
const char* hnet_account_server_host() {
  static char out[192];
  return copy_out(out, sizeof out, g_acc.server.host);
}
int hnet_account_server_port() {
  std::lock_guard<std::mutex> lock(g_mu);
  return g_acc.server.port;
}
int hnet_account_server_tls() {
  std::lock_guard<std::mutex> lock(g_mu);
  return g_acc.server.tls;
}
int hnet_account_job_running() { return g_job_running.load(); }

// Blocks until the worker has ended, which can take as long as its current request. The cancel
// flag is then cleared for later jobs. Without a thread it does nothing, so the exit handler may
// run it again.
void hnet_account_shutdown() {
  g_cancel = 1;
  join_worker();
  g_cancel = 0;
}

void hnet_account_reset() {
  // The worker must be gone before the memset, or it could write into the cleared state. The
  // secret path and the inited flag go too, so the path has to be set and init called again.
  hnet_account_shutdown();
  std::lock_guard<std::mutex> lock(g_mu);
  memset(&g_acc, 0, sizeof g_acc);
  g_discord_unavailable = 0;
}

// Null brings back default_open. The function must return nonzero when it opened the URL.
void hnet_account_set_url_opener(HNetAccountOpenFn fn) { g_opener = fn; }

int hnet_open_url(const char* url) {
  if (!url || (strncmp(url, "http://", 7) != 0 && strncmp(url, "https://", 8) != 0)) {
    fprintf(stderr, "hnet_account: refusing to open a non-http(s) URL\n");
    return 0;
  }
  HNetAccountOpenFn open_fn = g_opener.load();
  if (!open_fn) open_fn = default_open;
  if (!open_fn(url)) {
    fprintf(stderr, "hnet_account: could not launch a browser; visit:\n  %s\n", url);
    return 0;
  }
  return 1;
}
