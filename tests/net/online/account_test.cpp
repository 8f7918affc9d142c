// Account sign-in against the fake lobby's HTTP side: the URL, the secret
// file and its migration, the automatic proof with its retries, the
// browser sign-in and its poll, handle and sign-out, the transport rules,
// and the worker's lifetime. The worker's waits run on the fake clock;
// every test's standard error is searched for the secret and the TURN
// password.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <algorithm>
#include <climits>
#include <cstring>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "net/online/account.h"
#include "net/online/lobby/lobby.h"
#include "net/online/lobby/lobby_room.h"
#include "platform/clock.h"
#include "tests/fakes/fake_lobby.h"
#include "tests/net/online/lobby/lobby_wait.h"

namespace {

// Runs sign-in end to end against a fake server on loopback. A typical test prepares an identity
// file, points hnet_account_init at the server, starts a job with hnet_account_pump or
// hnet_account_login_begin, waits until the worker is done, and then checks the state, the error
// text, the file and the requests the server saw. The account code keeps state for the whole
// process, so the fixture resets it around each test and works in a scratch directory, where the
// relative path of the identity file lands. Tests that measure pauses start the fake clock before
// the job.
const char kTurnPassword[] = "turn-pass-9c1e";

// Stands in for the browser: the last URL handed to the opener, or empty if it was not called
// since the last clear.
std::string g_opened;
// What the opener reports back: 1 for a launched browser, 0 for a failed one.
int g_open_result = 1;
int record_open(const char* url) {
  g_opened = url;
  return g_open_result;
}

// A file that cannot be opened reads as empty, so use exists() to tell a missing file from an
// empty one. Binary mode keeps line endings as they are.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void write_file(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

// Permission bits only, or -1 if the file cannot be examined.
int mode_of(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? (int)(st.st_mode & 0777) : -1;
}

bool exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// Waits in real time (the worker runs on its own) for cond, up to secs.
template <class Cond>
bool wait_for(Cond cond, int secs = 5) {
  // The steady clock is independent of the fake one, so the limit holds even in tests that fake
  // time.
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(secs);
  while (std::chrono::steady_clock::now() < end) {
    if (cond()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

// Gives each test its own directory, a reset account module and captured standard error. The
// server is not started here, because some tests need none and others must choose TLS first.
class SignIn : public ::testing::Test {
 protected:
  void SetUp() override {
    // An array and not a pointer to a literal: mkdtemp writes the chosen name over the X's.
    char dir[] = "/tmp/signin_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
    ASSERT_NE(getcwd(cwd_, sizeof cwd_), nullptr);
    ASSERT_EQ(chdir(dir_.c_str()), 0);
    hnet_account_reset();
    hnet_account_set_url_opener(record_open);
    g_opened.clear();
    g_open_result = 1;
    f_.script.turn_password = kTurnPassword;
    testing::internal::CaptureStderr();
    capturing_ = true;
  }
  void TearDown() override {
    // The account job and the lobby connection end before the server they talk to. Standard error
    // is read after that, so messages printed during shutdown are searched too.
    hnet_account_reset();
    hnet_account_set_url_opener(nullptr);
    hnet_lobby_disconnect();
    hnet_lobby_set_tls_extra_ca(nullptr);
    platform_clock_fake_end();
    if (started_) fake_lobby_stop(&f_);
    // SetUp can fail before the capture begins, and then there is nothing to collect.
    std::string err = capturing_ ? testing::internal::GetCapturedStderr() : "";
    EXPECT_EQ(err.find(f_.http.secret), std::string::npos) << "the secret was logged";
    EXPECT_EQ(err.find(kTurnPassword), std::string::npos) << "the TURN password was logged";
    // Leaves the scratch directory before it is removed.
    if (chdir(cwd_) != 0) ADD_FAILURE() << "cannot go back to " << cwd_;
    std::string rm = "rm -rf '" + dir_ + "'";
    if (system(rm.c_str()) != 0) ADD_FAILURE() << rm;
  }
  void start(int tls = 0) {
    f_.tls = tls;
    ASSERT_EQ(fake_lobby_start(&f_), 0);
    // Set only after a successful start, so TearDown does not stop a server that never ran.
    started_ = true;
  }
  // Uses the port of the running server, so call it after start().
  std::string url(const char* scheme = "ws") {
    return std::string(scheme) + "://127.0.0.1:" + std::to_string(f_.port) + "/lobby";
  }
  // The file is one line: player id, a single space, the secret, then the line ending.
  void write_identity(const std::string& path = "rqeijlv_ewpish", const char* eol = "\n") {
    write_file(path, f_.http.player_id + " " + f_.http.secret + eol);
  }
  // Says only that the worker has ended, not that it succeeded; check the state as well.
  static bool done() { return hnet_account_job_running() == 0; }
  static uint64_t fake_ms() { return platform_clock_now_ms(); }
  // Counts since the server started. hnet_account_reset does not clear it, so a test with two jobs
  // sees the sum.
  int requests(const char* path) { return (int)fake_lobby_http_bodies(&f_, path).size(); }

  FakeLobby f_;
  bool started_ = false;
  bool capturing_ = false;
  std::string dir_;
  char cwd_[PATH_MAX];
};

TEST_F(SignIn, TheLobbyUrlGivesHostPortAndScheme) {
  struct {
    const char* url;
    const char* host;
    int port;
    int tls;
  } cases[] = {
      {"ws://host:9000/lobby", "host", 9000, 0},
      {"ws://host/lobby", "host", 8765, 0},
      {"wss://lobby.example:443/x", "lobby.example", 443, 1},
      {"host:1234", "host", 1234, 0},
  };
  // Each init replaces the server taken from the previous URL. Without a port 8765 is used, and
  // without a scheme the connection is plain.
  for (const auto& c : cases) {
    hnet_account_init(c.url);
    EXPECT_STREQ(hnet_account_server_host(), c.host) << c.url;
    EXPECT_EQ(hnet_account_server_port(), c.port) << c.url;
    EXPECT_EQ(hnet_account_server_tls(), c.tls) << c.url;
  }
}

TEST_F(SignIn, TheAutomaticProofSignsInAndTheHelloCarriesTheSession) {
  start();
  write_identity("rqeijlv_ewpish", "\r\n");  // CR LF reads as LF
  hnet_account_init(url().c_str());
  EXPECT_EQ(hnet_account_state(), HNET_ACCOUNT_SIGNED_OUT);
  // init alone contacts nobody; the first pump is what starts the worker.
  hnet_account_pump();
  EXPECT_EQ(hnet_account_state(), HNET_ACCOUNT_WORKING);
  ASSERT_TRUE(wait_for(done));
  ASSERT_EQ(hnet_account_state(), HNET_ACCOUNT_SIGNED_IN) << hnet_account_error();
  EXPECT_STREQ(hnet_account_session(), "sess-abc");
  EXPECT_STREQ(hnet_account_handle(), "Rin");
  EXPECT_STREQ(hnet_account_username(), "rin#0001");
  hnet_account_pump();  // once per process
  // No job running and still a single challenge: the second pump started nothing.
  EXPECT_EQ(hnet_account_job_running(), 0);
  EXPECT_EQ(requests("/auth/challenge"), 1);
  // The lobby hello carries the token.
  lobby_test_configure();
  ASSERT_EQ(hnet_lobby_connect(url().c_str()), 0);
  ASSERT_TRUE(lobby_pump_until([&] { return fake_lobby_count_op(&f_, "hello") == 1; }));
  // The closing brace in the pattern pins the session as the last field of the message.
  EXPECT_NE(fake_lobby_messages(&f_, "hello")[0].find(",\"session\":\"sess-abc\"}"), std::string::npos);
  // Lets the TURN credentials arrive, so that the password has passed through the client before
  // TearDown searches the output for it.
  lobby_pump_until([] { return hnet_lobby_turn_credentials()->valid != 0; });
}

TEST_F(SignIn, ASecretFileWithoutASpaceHoldsNoIdentity) {
  start();
  // Without the space the id and the secret cannot be told apart, so the pump starts no job and
  // the server is not asked.
  write_file("rqeijlv_ewpish", f_.http.player_id + f_.http.secret + "\n");
  hnet_account_init(url().c_str());
  hnet_account_pump();
  EXPECT_EQ(hnet_account_job_running(), 0);
  EXPECT_EQ(hnet_account_state(), HNET_ACCOUNT_SIGNED_OUT);
  EXPECT_EQ(requests("/auth/challenge"), 0);
}

TEST_F(SignIn, TheDefaultFileMigratesToTheSetPath) {
  start();
  write_identity();
  ASSERT_EQ(mkdir("saves", 0755), 0);
  // The path is set before init, because init does the copying: the new file is checked before any
  // pump.
  hnet_account_set_secret_path("saves/identity");
  hnet_account_init(url().c_str());
  EXPECT_EQ(read_file("saves/identity"), f_.http.player_id + " " + f_.http.secret + "\n");
  // The file holds the secret, so only its owner may read or write it.
  EXPECT_EQ(mode_of("saves/identity"), 0600);
  EXPECT_TRUE(exists("rqeijlv_ewpish"));  // the default file stays
  EXPECT_FALSE(exists("saves/identity.tmp"));
  hnet_account_pump();
  ASSERT_TRUE(wait_for(done));
  EXPECT_EQ(hnet_account_state(), HNET_ACCOUNT_SIGNED_IN);
}

TEST_F(SignIn, ARejectedIdentityIsForgottenAFailingServerIsRetried) {
  start();
  // With the fake clock on, the worker's pauses take no real time but still show in the clock's
  // reading.
  platform_clock_fake_begin(1000000000ull * 1000);
  write_identity();
  // A 404 says the server does not know this identity, so the file is deleted and the user is
  // simply signed out, with no error shown.
  f_.http.script["/auth/challenge"] = {404};
  hnet_account_init(url().c_str());
  hnet_account_pump();
  ASSERT_TRUE(wait_for(done));
  EXPECT_EQ(hnet_account_state(), HNET_ACCOUNT_SIGNED_OUT);
  EXPECT_STREQ(hnet_account_error(), "");
  EXPECT_FALSE(exists("rqeijlv_ewpish"));

  // The automatic proof runs once, so a second one needs a reset; the file was deleted above and
  // has to be written again too.
  hnet_account_reset();
  hnet_account_set_url_opener(record_open);
  write_identity();
  // One failure for each of the three tries, so that none of them succeeds.
  f_.http.script["/auth/challenge"] = {500, 500, 500};
  hnet_account_init(url().c_str());
  uint64_t t0 = fake_ms();
  hnet_account_pump();
  ASSERT_TRUE(wait_for(done));
  EXPECT_EQ(hnet_account_state(), HNET_ACCOUNT_ERROR);
  EXPECT_STREQ(hnet_account_error(),
               "Could not reach the sign-in server. Your sign-in is saved; this will retry next time.");
  EXPECT_EQ(requests("/auth/challenge"), 4);  // the 404 and three tries
  EXPECT_GE(fake_ms() - t0, 1000u);           // 250 then 750 ms apart
  // 250 + 750 = 1000 ms. The upper bound shows that no further pause follows the last try.
  EXPECT_LT(fake_ms() - t0, 1100u);
  // A 500 says nothing about the identity itself, so the file is kept for the next start.
  EXPECT_TRUE(exists("rqeijlv_ewpish"));
  EXPECT_STREQ(hnet_account_session(), "");
}

TEST_F(SignIn, TheBrowserSignInPollsEveryTwoSecondsAndStoresTheSecret) {
  start();
  platform_clock_fake_begin(1000000000ull * 1000);
  // The first poll is answered as pending and the second with the result.
  f_.http.poll_pending = 1;
  hnet_account_init(url().c_str());
  uint64_t t0 = fake_ms();
  ASSERT_EQ(hnet_account_login_begin(), 0);
  ASSERT_TRUE(wait_for(done));
  ASSERT_EQ(hnet_account_state(), HNET_ACCOUNT_SIGNED_IN) << hnet_account_error();
  EXPECT_EQ(g_opened, "https://example.invalid/login");
  EXPECT_EQ(requests("/auth/discord/poll"), 2);
  EXPECT_EQ(fake_lobby_http_bodies(&f_, "/auth/discord/poll")[0], "{\"code\":\"code-42\"}");
  EXPECT_GE(fake_ms() - t0, 2000u);
  // Two polls take a single pause of 2000 ms, so the first poll goes out without waiting.
  EXPECT_LT(fake_ms() - t0, 2100u);
  EXPECT_EQ(read_file("rqeijlv_ewpish"), f_.http.player_id + " " + f_.http.secret + "\n");
  EXPECT_EQ(mode_of("rqeijlv_ewpish"), 0600);
  EXPECT_STREQ(hnet_account_session(), "sess-abc");
  // Signed in, the handle changes through a proof; sign-out revokes.
  ASSERT_EQ(hnet_account_set_handle("Rin \"Two\""), 0);
  // The call returns with the change made, so there is no job to wait for. The quotes in the name
  // must survive the trip to the server and back.
  EXPECT_STREQ(hnet_account_handle(), "Rin \"Two\"");
  f_.http.script["/auth/handle"] = {409};
  EXPECT_EQ(hnet_account_set_handle("taken"), -1);
  EXPECT_STREQ(hnet_account_error(), "That name can't be used. Please pick another one.");
  // Unlike the handle change, sign-out runs on the worker: the revocation and the removal of the
  // file are checked once it is done.
  ASSERT_EQ(hnet_account_sign_out(), 0);
  ASSERT_TRUE(wait_for(done));
  EXPECT_EQ(requests("/auth/secret/revoke"), 1);
  EXPECT_EQ(hnet_account_state(), HNET_ACCOUNT_SIGNED_OUT);
  EXPECT_FALSE(exists("rqeijlv_ewpish"));
  EXPECT_STREQ(hnet_account_handle(), "");
  EXPECT_STREQ(hnet_account_session(), "");
  EXPECT_EQ(hnet_account_set_handle("again"), -1);
  EXPECT_STREQ(hnet_account_error(), "Sign in before changing your name.");
}

TEST_F(SignIn, OneHundredFiftyPendingPollsTimeOut) {
  start();
  platform_clock_fake_begin(1000000000ull * 1000);
  // More pending replies than the worker will ever ask for, so only its own limit can end the job.
  f_.http.poll_pending = 1000;
  hnet_account_init(url().c_str());
  uint64_t t0 = fake_ms();
  ASSERT_EQ(hnet_account_login_begin(), 0);
  // The pauses are faked but the 150 requests are real, hence the longer allowance.
  ASSERT_TRUE(wait_for(done, 30));
  EXPECT_EQ(hnet_account_state(), HNET_ACCOUNT_ERROR);
  EXPECT_STREQ(hnet_account_error(), "Discord did not answer in time. Press Retry.");
  EXPECT_EQ(requests("/auth/discord/poll"), 150);
  // 150 polls at 2000 ms each make 300000 ms. The last pending reply is also followed by a pause;
  // 149 pauses would give only 298000.
  EXPECT_GE(fake_ms() - t0, 300000u);
}

TEST_F(SignIn, LoginFailuresEndWithTheirTexts) {
  start();
  platform_clock_fake_begin(1000000000ull * 1000);
  struct {
    const char* name;
    int start_unavailable;
    const char* start_url;
    int open_result;
    int poll_status;  // 0: the normal 200
    const char* poll_body;
    int poll_secret;
    const char* error;
  } cases[] = {
      {"no discord", 1, "https://x/", 1, 0, "", 1, "This lobby server does not offer Discord sign-in."},
      {"not http", 0, "javascript:alert(1)", 1, 0, "", 1,
       "Could not launch a browser. Check your default browser setup, then press Retry."},
      {"no browser", 0, "http://x/", 0, 0, "", 1,
       "Could not launch a browser. Check your default browser setup, then press Retry."},
      {"expired", 0, "https://x/", 1, 403, "{\"error\":\"expired\"}", 1,
       "That sign-in expired before it finished. Press Retry to start a new one."},
      {"refused", 0, "https://x/", 1, 403, "{\"error\":\"denied\"}", 1, "Discord sign-in did not complete. Press Retry."},
      {"server error", 0, "https://x/", 1, 500, "{\"rqeijlv_ewpish\":\"fake-identity-secret-7f3a\"}", 1,
       "Discord sign-in did not complete. Press Retry."},
      // A 200 without the secret is no sign-in.
      {"no secret", 0, "https://x/", 1, 0, "", 0, "Discord sign-in did not complete. Press Retry."},
  };
  for (const auto& c : cases) {
    {
      // The server's threads use the same fields, so they are changed under its lock.
      std::lock_guard<std::mutex> lock(f_.mu);
      f_.http.start_unavailable = c.start_unavailable;
      f_.http.start_url = c.start_url;
      f_.http.poll_reply_secret = c.poll_secret;
      // Drops any status a previous case left unused, which would otherwise answer this one.
      f_.http.script.clear();
      if (c.poll_status) {
        f_.http.script["/auth/discord/poll"] = {c.poll_status};
        f_.http.script_body["/auth/discord/poll"] = c.poll_body;
      }
    }
    g_opened.clear();
    g_open_result = c.open_result;
    hnet_account_init(url().c_str());
    // A login may be started again after a failure without a reset, unlike the automatic proof.
    ASSERT_EQ(hnet_account_login_begin(), 0) << c.name;
    ASSERT_TRUE(wait_for(done)) << c.name;
    EXPECT_EQ(hnet_account_state(), HNET_ACCOUNT_ERROR) << c.name;
    EXPECT_STREQ(hnet_account_error(), c.error) << c.name;
    // Only the server's own statement that it lacks Discord sign-in turns this off; a failed
    // browser or poll leaves it at 1, so a retry stays possible.
    EXPECT_EQ(hnet_account_available(), c.start_unavailable ? 0 : 1) << c.name;
    if (std::string(c.name) == "not http") {
      EXPECT_EQ(g_opened, "") << "a non-http(s) URL was opened";
    }
    EXPECT_FALSE(exists("rqeijlv_ewpish")) << c.name;
  }
}

TEST_F(SignIn, AFailedWriteKeepsTheOldFile) {
  start();
  platform_clock_fake_begin(1000000000ull * 1000);
  write_file("rqeijlv_ewpish", "old-id old-secret\n");
  // A directory under the temporary name makes opening it for writing fail.
  ASSERT_EQ(mkdir("rqeijlv_ewpish.tmp", 0755), 0);  // the sibling cannot be written
  hnet_account_init(url().c_str());
  ASSERT_EQ(hnet_account_login_begin(), 0);
  ASSERT_TRUE(wait_for(done));
  // The server accepted the sign-in, but a secret that cannot be stored fails the whole job: no
  // session is kept and the old file is untouched.
  EXPECT_EQ(hnet_account_state(), HNET_ACCOUNT_ERROR);
  EXPECT_STREQ(hnet_account_error(), "Discord sign-in did not complete. Press Retry.");
  EXPECT_EQ(read_file("rqeijlv_ewpish"), "old-id old-secret\n");
  EXPECT_STREQ(hnet_account_session(), "");
}

TEST_F(SignIn, AnEmptyHandleStartsNoJob) {
  hnet_account_init("ws://127.0.0.1:9/");
  EXPECT_EQ(hnet_account_set_handle(""), -1);
  EXPECT_EQ(hnet_account_set_handle(nullptr), -1);
  // Both a null and an empty name are turned down before any work begins.
  EXPECT_EQ(hnet_account_job_running(), 0);
}

TEST_F(SignIn, OverTlsWithTheLobbysCertificateChecks) {
  start(1);
  write_identity();
  // Makes the fake server's own certificate trusted; the account code shares this setting with the
  // lobby connection.
  hnet_lobby_set_tls_extra_ca(f_.cert_path.c_str());
  hnet_account_init(url("wss").c_str());
  hnet_account_pump();
  ASSERT_TRUE(wait_for(done));
  EXPECT_EQ(hnet_account_state(), HNET_ACCOUNT_SIGNED_IN) << hnet_account_error();
  // Not trusted: the TLS failure counts as no connection, retried, kept.
  platform_clock_fake_begin(1000000000ull * 1000);
  hnet_account_reset();
  hnet_lobby_set_tls_extra_ca(nullptr);
  hnet_account_init(url("wss").c_str());
  hnet_account_pump();
  ASSERT_TRUE(wait_for(done));
  EXPECT_EQ(hnet_account_state(), HNET_ACCOUNT_ERROR);
  // The one request is from the first half: a failed handshake ends the connection before any HTTP
  // is sent.
  EXPECT_EQ(requests("/auth/challenge"), 1);
  EXPECT_TRUE(exists("rqeijlv_ewpish"));
}

TEST_F(SignIn, PlainHttpGoesToLoopbackOnly) {
  write_identity();
  // The address belongs to a block reserved for documentation and is not loopback, so a plain
  // connection to it is refused. No server is started for this test.
  hnet_account_init("ws://192.0.2.1/lobby");
  hnet_account_pump();
  ASSERT_TRUE(wait_for(done));
  EXPECT_EQ(hnet_account_state(), HNET_ACCOUNT_ERROR);
  EXPECT_STREQ(hnet_account_error(), "Lost contact with the lobby server during sign-in. Press Retry.");
  // A connection that was not allowed says nothing about the identity, so the file stays.
  EXPECT_TRUE(exists("rqeijlv_ewpish"));
  // The browser sign-in is held to the same transport rule and ends with the same text.
  ASSERT_EQ(hnet_account_login_begin(), 0);
  ASSERT_TRUE(wait_for(done));
  EXPECT_STREQ(hnet_account_error(), "Lost contact with the lobby server during sign-in. Press Retry.");
}

// Real time: the worker sits in a 2 s pause between polls.
TEST_F(SignIn, ShutdownDuringAPollWaitReturnsAtOnceAndASecondJobReplacesTheFirst) {
  start();
  f_.http.poll_pending = 1000;
  hnet_account_init(url().c_str());
  ASSERT_EQ(hnet_account_login_begin(), 0);
  // Once the first poll has been seen, the worker is in its pause or about to enter it.
  ASSERT_TRUE(wait_for([&] { return requests("/auth/discord/poll") == 1; }));
  // A second sign-in cancels the first, waits for it and starts anew.
  ASSERT_EQ(hnet_account_login_begin(), 0);
  // Two of each: one start and one poll from the cancelled job, and one of each from its
  // successor.
  ASSERT_TRUE(wait_for([&] { return requests("/auth/discord/start") == 2 && requests("/auth/discord/poll") == 2; }));
  EXPECT_EQ(hnet_account_state(), HNET_ACCOUNT_WORKING);
  auto t0 = std::chrono::steady_clock::now();
  hnet_account_shutdown();
  auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
  // Well under the 2 s pause, so shutdown must have woken the worker instead of waiting for it.
  EXPECT_LT(took, 1000) << "shutdown waited out the poll";
  EXPECT_EQ(hnet_account_job_running(), 0);
  EXPECT_EQ(requests("/auth/discord/poll"), 2);
}

// The leak check at exit cannot judge a child forked from this process: the
// threads other tests left running (libnice's among them), whose stacks and
// locals hold pointers, do not exist in it.
bool g_forked_child = false;

// A process that exits while a job runs ends cleanly: the worker is
// cancelled and joined on the way out (a joinable thread would abort it).
TEST_F(SignIn, ExitDuringAJobIsClean) {
  start();
  f_.http.poll_pending = 1000;
  hnet_account_init(url().c_str());
  // Output still buffered at the fork would be written twice, once by each process.
  fflush(nullptr);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // Set in the child alone; the parent's leak check stays on.
    g_forked_child = true;
    // _exit skips the exit handlers, and status 3 tells a job that did not start from an unclean
    // exit.
    if (hnet_account_login_begin() != 0) _exit(3);
    for (int i = 0; i < 2000 && requests("/auth/discord/poll") == 0; i++) usleep(1000);
    // exit, not _exit: the exit handlers and static destructors are what is being tested.
    // Returning instead would run the remaining tests in the child.
    exit(0);
  }
  // -1 reads as neither exited nor signalled, so it still marks a child that has not finished when
  // the loop gives up after 1000 waits of 10 ms.
  int status = -1;
  for (int i = 0; i < 1000 && waitpid(pid, &status, WNOHANG) == 0; i++) usleep(10000);
  if (!WIFEXITED(status) && !WIFSIGNALED(status)) {
    kill(pid, SIGKILL);
    // Collects the killed child so that it does not stay behind as a zombie.
    waitpid(pid, &status, 0);
    FAIL() << "the child did not exit";
  }
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
}

TEST(SignInProof, Sha256AndHmacMatchTheirStandards) {
  uint8_t d[32];
  char hex[65];
  hnet_sha256_compute("abc", 3, d);
  HNetSha256 c;
  hnet_sha256_init(&c);
  std::string million(1000000, 'a');
  // Pieces of 997 bytes do not line up with the 64-byte block, so the carry between updates is
  // exercised. After 1003 pieces (999991 bytes) the last one has 9.
  for (size_t i = 0; i < million.size(); i += 997) hnet_sha256_update(&c, million.data() + i, std::min<size_t>(997, million.size() - i));
  uint8_t m[32];
  hnet_sha256_final(&c, m);
  static const uint8_t abc[4] = {0xba, 0x78, 0x16, 0xbf};
  // The first four bytes are enough to tell a right digest from a wrong one.
  EXPECT_EQ(memcmp(d, abc, 4), 0);
  static const uint8_t am[4] = {0xcd, 0xc7, 0x6e, 0x5c};  // a million 'a'
  EXPECT_EQ(memcmp(m, am, 4), 0);
  // RFC 4231 case 2, and a key longer than the block (case 6).
  hmac_sha256_hex("Jefe", "what do ya want for nothing?", hex);
  EXPECT_STREQ(hex, "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
  // 131 bytes exceed the 64-byte block, so the key is hashed first. It is passed as a C string,
  // which works because no byte in it is zero.
  hmac_sha256_hex(std::string(131, '\xaa').c_str(), "Test Using Larger Than Block-Size Key - Hash Key First", hex);
  EXPECT_STREQ(hex, "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54");
}

TEST(SignInOpen, OnlyHttpAndHttpsUrlsAreOpened) {
  hnet_account_set_url_opener(record_open);
  g_opened.clear();
  g_open_result = 1;
  // The scheme is checked before the opener is called, so g_opened stays empty.
  EXPECT_EQ(hnet_open_url("file:///etc/passwd"), 0);
  EXPECT_EQ(hnet_open_url(nullptr), 0);
  EXPECT_EQ(g_opened, "");
  EXPECT_EQ(hnet_open_url("https://x/"), 1);
  EXPECT_EQ(g_opened, "https://x/");
  g_open_result = 0;
  testing::internal::CaptureStderr();
  // When the launch fails, the URL is printed so that the user can open it by hand.
  EXPECT_EQ(hnet_open_url("http://y/"), 0);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("hnet_account: could not launch a browser; visit:\n  http://y/\n"),
            std::string::npos);
  // This test has no fixture to restore the opener, so it does so itself.
  hnet_account_set_url_opener(nullptr);
}

}  // namespace

// The sanitizer's hook, asked at the leak check.
extern "C" int __lsan_is_turned_off() { return g_forked_child ? 1 : 0; }
