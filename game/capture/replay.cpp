// Diagnostic replay (see capture.h): loads one captured segment's starting
// state, hands its input lines to the frame loop one per frame, checks the
// fingerprints before every frame and, with the segment's "frames" file, the
// block digests after it, and stops at the first difference.
#include <cstdlib>
#include <cstring>

#include "content/catalog.h"
#include "framework/replay_writer.h"
#include "game/capture/capture.h"
#include "game/capture/capture_internal.h"
#include "game/features/feature_layer.h"
#include "game/game_info.h"
#include "game/run_frame.h"
#include "game/state/save_state_modes.h"
#include "game/versus/versus.h"
#include "runtime/cpu_state.h"
#include "runtime/rtl_frame.h"
#include "runtime/rtl_snapshot.h"
#include "platform/files.h"

// Replays a recorded segment and proves at each step that the running game still matches it.
// SorvexCaptureReplayLoad must succeed first; SorvexCaptureReplayNext then supplies the input
// before each frame, and sorvex_replay_check_blocks examines memory after it. They share s_replay,
// where the frame number stored by the input step tells the block check which row to expect. A
// block mismatch sets the failed flag, which makes the next input request return -1.
constexpr size_t kInputLineMax = 256;
constexpr size_t kCheckLineMax = 160;

struct ReplayState {
  FILE* replay;
  FILE* replay_checks;  // optional
  // False until the first row is accepted, so a segment may start at any frame number; later rows
  // must follow on by one.
  bool replay_has_sequence;
  uint64_t replay_sequence;
  bool replay_failed;
};

static ReplayState s_replay;

bool SorvexCaptureReplayActive() { return s_replay.replay != nullptr; }
bool SorvexCaptureReplayFailed() { return s_replay.replay_failed; }
bool sorvex_replay_checking() { return s_replay.replay_checks != nullptr; }
void sorvex_replay_mark_failed() { s_replay.replay_failed = true; }

// Clears the failed flag along with the files, so the result has to be read before this call.
// Calling it again is harmless because the handles are null by then.
void sorvex_replay_end() {
  if (s_replay.replay) fclose(s_replay.replay);
  if (s_replay.replay_checks) fclose(s_replay.replay_checks);
  s_replay = ReplayState{};
}

static bool parse_decimal(const char* text, unsigned* out) {
  // strtoul itself would accept leading spaces and a sign, so the first character must be a digit.
  if (!text || *text < '0' || *text > '9') return false;
  char* end = nullptr;
  const unsigned long v = strtoul(text, &end, 10);
  if (*end || v > 0xFFFFFFFFul) return false;
  *out = (unsigned)v;
  return true;
}

// The online form: versus configured and "<aspect 0..2>:<seat 0..3>".
static bool begin_online(const char* text) {
  unsigned aspect = 0, seat = 0, players = 2;
  char extra = 0;
  const char* players_text = getenv("SORVEX_REPLAY_PLAYERS");
  // The extra character catches trailing text: "1:2" converts two items and passes, while "1:2x"
  // converts three and is refused. The player count stays 2 unless its own variable is set.
  if (!SorvexLocalEnabled() || sscanf(text, "%u:%u%c", &aspect, &seat, &extra) != 2 || aspect > 2 || seat > 3 ||
      (players_text && !parse_decimal(players_text, &players))) {
    fprintf(stderr,
            "[sorvex-replay] SORVEX_REPLAY_ONLINE needs a versus session and \"<aspect 0-2>:<seat 0-3>\" (got "
            "\"%s\").\n",
            text);
    return false;
  }
  SorvexOnlineBeginPlayers(aspect, seat, players);
  RtlRegisterGame(SorvexLocalGameInfo());
  return true;
}

static bool load_checkpoint(const char* input) {
  const char* state = getenv("SORVEX_REPLAY_STATE");
  const char* execution = getenv("SORVEX_REPLAY_EXECUTION");
  // The order matters: the state file is vetted before it is loaded, execution state follows the
  // snapshot, and the input file is opened last. A replay therefore becomes active only once the
  // whole checkpoint is in place.
  const bool ok = state && *state && execution && *execution && SorvexStateFileAcceptable(state) &&
                  RtlLoadSnapshot(state) && sorvex_capture_load_execution(execution) &&
                  (s_replay.replay = platform_file_open_regular_note(input, "replay")) != nullptr;
  if (!ok) fprintf(stderr, "[sorvex-replay] Incompatible or incomplete checkpoint.\n");
  return ok;
}

bool SorvexCaptureReplayLoad() {
  const char* input = getenv("SORVEX_REPLAY_INPUT_FILE");
  // No input file means no replay was requested, which counts as success.
  if (!input || !*input) return true;
  const char* online = getenv("SORVEX_REPLAY_ONLINE");
  // Online mode is set up before the checkpoint is loaded.
  if (online && !begin_online(online)) return false;
  const char* content = getenv("SORVEX_REPLAY_CONTENT_HASH");
  if (content) {
    uint8_t identity[32];
    char live[65];
    SorvexTracksActiveHash(identity);
    cp_hash_format(identity, live);
    // A different set of courses or assets would diverge later for no useful reason, so it is
    // refused before any state is loaded.
    if (strcmp(content, live) != 0) {
      fprintf(stderr, "[sorvex-replay] Course/asset configuration mismatch.\n");
      return false;
    }
  }
  if (!load_checkpoint(input)) return false;
  s_replay.replay_has_sequence = false;
  s_replay.replay_failed = false;
  const char* checks = getenv("SORVEX_REPLAY_CHECKS");
  // The checks file is optional, but once named it must open or the load fails.
  if (checks && *checks) return (s_replay.replay_checks = platform_file_open_regular_note(checks, "replay")) != nullptr;
  return true;
}

// One line of at most `max` bytes: 1 read, 0 end of file, -1 a read error,
// -2 a longer line.
static int read_line(FILE* f, char* buf, size_t max) {
  // The buffer must hold max + 2 bytes: the line, its newline and the terminator. With max 160, a
  // read of 161 bytes that does not end in a newline means the line is too long.
  if (!fgets(buf, (int)max + 2, f)) return ferror(f) ? -1 : 0;
  const size_t n = strlen(buf);
  return n > max && buf[n - 1] != '\n' ? -2 : 1;
}

static bool only_space(const char* p) {
  while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n') p++;
  return *p == 0;
}

struct ReplayRow {
  unsigned long long frame, master, versus_hash;
  unsigned word, pc, crc, widened, pad3, pad4;
  SorvexViewport viewport;
};

static unsigned versus_players() {
  // The player count is one byte of the configuration word; zero stands for two players.
  const unsigned p = (unsigned)((SorvexLocalConfig() >> 48) & 0xFF);
  return p ? p : 2;
}

static bool row_valid(const char* line, ReplayRow* r) {
  int used = 0;
  int width = 0, left = 0;
  double ratio = 0;
  // %n is not counted as a conversion, so nine is a full match. It leaves in used the offset where
  // the versus columns, or nothing but space, must follow.
  if (sscanf(line, "%llu %u %llu %u %u %d %d %lf %u %n", &r->frame, &r->word, &r->master, &r->pc, &r->crc, &width,
             &left, &ratio, &r->widened, &used) != 9)
    return false;
  const bool versus = SorvexLocalEnabled();
  r->versus_hash = 0;
  r->pad3 = r->pad4 = 0;
  if (versus) {
    char extra = 0;
    if (sscanf(line + used, "%llu %u %u %c", &r->versus_hash, &r->pad3, &r->pad4, &extra) != 3 ||
        (r->pad3 | r->pad4) > 4095)
      return false;
  } else if (!only_space(line + used)) {
    return false;
  }
  // Two columns of up to 684 each allow 1368, but only in a local split with more than two
  // players.
  const int max_width = versus && !SorvexOnlineEnabled() && versus_players() > 2 ? 1368 : 684;
  // Bits 30 and 31 are allowed in both modes. Below them, versus may use bits 0 to 23 and single
  // player only bits 0 to 11.
  if (r->word & (versus ? 0x3F000000u : 0x3FFFF000u)) return false;
  // The left extension must centre a 256-column picture: a width of 684 needs 214.
  if (width <= 255 || width > max_width || left != (width - 256) / 2 || r->widened > 1) return false;
  // Written as a negated range so that a NaN, for which both comparisons are false, is rejected
  // too.
  if (!(ratio > 0.0 && ratio <= 4.0)) return false;
  if (s_replay.replay_has_sequence && r->frame != s_replay.replay_sequence + 1) return false;
  r->viewport = SorvexViewport{width, left, ratio, (uint8_t)r->widened};
  return true;
}

static void print_versus_divergence(uint64_t live_hash, uint64_t recorded_hash) {
  // Fields are read by byte offset, so these offsets must follow any change to the completed
  // state's layout. Without a completed state the line prints zeros.
  const uint8_t* w = reinterpret_cast<const uint8_t*>(SorvexVersusCompleted(SorvexLocalSession()));
  uint64_t tick = 0, race = 0;
  uint16_t course = 0;
  unsigned phase = 0, pause = 0, m1 = 0, m2 = 0;
  if (w) {
    memcpy(&tick, w + 0x7b0, 8);
    memcpy(&race, w + 0x7b8, 8);
    phase = w[0x7c4];
    pause = w[0x7c5];
    memcpy(&course, w, 2);
    m1 = w[2];
    m2 = w[3];
  }
  fprintf(stderr,
          "[sorvex-replay] shared race hash=%016llx/%016llx tick=%llu race=%llu phase=%u pause=%u config=%u/%u/%u\n",
          (unsigned long long)live_hash, (unsigned long long)recorded_hash, (unsigned long long)tick,
          (unsigned long long)race, phase, pause, course, m1, m2);
}

int SorvexCaptureReplayNext(uint32_t* input, SorvexViewport* viewport) {
  if (!s_replay.replay || s_replay.replay_failed) return -1;
  char line[kInputLineMax + 2];
  const int got = read_line(s_replay.replay, line, kInputLineMax);
  // End of file returns 0 and a read error -1, the same codes this function gives its caller.
  if (got == 0 || got == -1) return got;
  ReplayRow r;
  if (got == -2 || !row_valid(line, &r)) {
    fprintf(stderr, "[sorvex-replay] Malformed input row.\n");
    return -1;
  }
  s_replay.replay_sequence = r.frame;
  s_replay.replay_has_sequence = true;
  const bool versus = SorvexLocalEnabled();
  // Outside versus this is zero, matching the zero that row_valid stores, so one comparison serves
  // both modes.
  const uint64_t live_hash = versus ? SorvexVersusHash(SorvexLocalSession()) : 0;
  const uint32_t live_crc = sorvex_wram_fingerprint();
  // Clock, resume address, memory fingerprint and race hash must all agree before the frame runs.
  // Nothing from the row reaches the pads or the caller until they do.
  if (g_cpu.master_clock == r.master && SorvexResumePc() == r.pc && live_crc == r.crc && live_hash == r.versus_hash) {
    RtlSetPadState(2, (uint16_t)r.pad3);
    RtlSetPadState(3, (uint16_t)r.pad4);
    if (input) *input = r.word;
    if (viewport) *viewport = r.viewport;
    return 1;
  }
  fprintf(stderr, "[sorvex-replay] DIVERGENCE frame=%llu master=%llu/%llu pc=%u/%u crc=%u/%u\n", r.frame,
          (unsigned long long)g_cpu.master_clock, r.master, SorvexResumePc(), r.pc, live_crc, r.crc);
  if (versus) print_versus_divergence(live_hash, r.versus_hash);
  return -1;
}

void sorvex_replay_check_blocks(const void* const blocks[4], const size_t sizes[4]) {
  char line[kCheckLineMax + 2];
  unsigned frame = 0, d[4] = {};
  int used = 0;
  // Needs an open checks file. The row names the frame after the input row, so input frame 100
  // expects a row numbered 101. A missing, malformed or out-of-step row counts as a divergence,
  // just like a wrong digest.
  bool ok = read_line(s_replay.replay_checks, line, kCheckLineMax) == 1 &&
            sscanf(line, "H %u %x %x %x %x%n", &frame, &d[0], &d[1], &d[2], &d[3], &used) == 5 &&
            only_space(line + used) && frame == (uint32_t)(s_replay.replay_sequence + 1);
  // Stops at the first block whose digest differs; the blocks must arrive in the order the message
  // below lists.
  for (int i = 0; ok && i < 4; i++) ok = replay_fnv1a32(blocks[i], sizes[i]) == d[i];
  if (ok) return;
  fprintf(stderr, "[sorvex-replay] DIVERGENCE after frame=%llu (WRAM/race/online/VRAM)\n",
          (unsigned long long)s_replay.replay_sequence);
  s_replay.replay_failed = true;
}
