// Rollback driver: match agreement. Before and at the start of a match the
// peers compare identity words (build and content), agree on the host's
// mod set and check that every peer's tick-0 state digest equals ours; a
// failed check refuses the match and asks the host to return to its lobby.
#include <cstdio>
#include <cstring>

#include "net/rollback/rb_driver_internal.h"
#include "net/session.h"

// Sending, checking a peer and the boot mismatch log all take our content word from here, so a
// forced mismatch changes the same value everywhere.
static uint32_t our_content(const hnet_rb_driver* d) {
  return d->kept.content_word ^ (d->set.force_mod_mismatch ? HNET_RBD_MOD_MISMATCH_MASK : 0u);
}

void rbd_refuse(hnet_rb_driver* d, const char* reason) {
  // The first refusal wins: later ones return before they can log, replace the reason or ask for
  // the lobby again. The pointer itself is stored, so the text must outlive the call; the callers
  // here pass string literals.
  if (d->refusal) return;
  d->refusal = reason;
  d->stall_tag = "refused";
  rb_log(d, "RB match refused (%s) at sim=%u — no further tick is admitted; asking the host to return to the lobby\n",
         reason, d->sim_tick);
  d->host.request_return_to_lobby(d->host.user);
}

// ---- Identity ------------------------------------------------------------------------

void rbd_identity_send(hnet_rb_driver* d) {
  hnet_session* s = rbd_session(d);
  // Nothing is sent once the opening ticks are over, without a session, or when both our words are
  // zero and there is no identity to state.
  if (d->sim_tick > HNET_RBD_IDENTITY_TICKS || !s || (!d->kept.build_word && !d->kept.content_word)) return;
  uint32_t mask = rbd_peer_mask(d);
  // Sending goes on until every peer's words are in, ours went out at least once, and no peer is
  // still asking. The last case matters when we already have everyone but a peer missed ours.
  bool wanted = (d->identity_mask & mask) != mask || !d->identity_sent || d->identity_asked;
  uint32_t now = rbd_now(d);
  // The first send goes at once, later ones at least 100 ms apart. The unsigned difference stays
  // right when the millisecond clock wraps.
  if (!wanted || (d->identity_sent && now - d->identity_sent_ms <= 99)) return;
  int local = rbd_local_seat(d);
  // Tells the peers whose words we hold, counting ourselves. As seat 1 with words from seats 0 and
  // 2 we send binary 111; a peer that finds its own bit clear sends again.
  uint32_t received = d->identity_mask | (local < 8 ? 1u << local : 0u);
  int ok = hnet_session_send_rb_sync(s, 0, d->kept.build_word, our_content(d), received, (uint8_t)local,
                                     RBD_SYNC_IDENTITY, 0) == 0;
  if (ok || d->set.force_mod_mismatch) {
    d->identity_sent_ms = now;
    d->identity_sent = 1;
    d->identity_asked = 0;
  }
}

void rbd_identity_receive(hnet_rb_driver* d, int seat, uint32_t build, uint32_t content, uint32_t received_mask) {
  if (seat < 0 || seat >= HNET_RBD_SEATS) return;
  // A clear bit for our seat means this peer does not have our words yet, so rbd_identity_send
  // must send again even if we lack nothing.
  if (!(received_mask >> rbd_local_seat(d) & 1)) d->identity_asked = 1;
  uint32_t bit = 1u << seat;
  // Peers repeat their words, so an unchanged repeat stops here and each result is logged once. A
  // changed pair is stored and judged afresh.
  if ((d->identity_mask & bit) && d->peer_build[seat] == build && d->peer_content[seat] == content) return;
  d->peer_build[seat] = build;
  d->peer_content[seat] = content;
  d->identity_mask |= bit;
  // The peer's words are kept even when we have none to compare with; boot_mismatch_lines prints
  // them later.
  if (!d->kept.build_word && !d->kept.content_word) return;
  uint32_t ours = our_content(d);
  if (build == d->kept.build_word && content == ours) {
    rb_log(d, "peer identity matches (seat %d: build=%08x content=%08x)\n", seat, build, content);
    return;
  }
  if (build != d->kept.build_word)
    rb_log(d, "peer BUILD differs (seat %d) ours=%08x peer=%08x — not refused on its own, because a build can differ "
              "without changing what the guest simulates. The boot digest is the arbiter.\n",
           seat, d->kept.build_word, build);
  // Only the content word can refuse. A peer that differs in build alone has been logged above and
  // leaves here.
  if (content == ours) return;
  rb_log(d, "MOD SETS DIFFER ours=%08x peer=%08x (seat %d) — this match cannot be played. Every mod in the set "
            "changes what the guest simulates, so the two sides are running different games. Compare the \"game: mod "
            "set\" line in each log; the host's selection is the one to match.\n",
         ours, content, seat);
  if (d->set.allow_mod_mismatch)
    rb_log(d, "  %s=1 — continuing anyway; expect an immediate desync\n", d->set.allow_mod_mismatch_var);
  else
    rbd_refuse(d, "mod_set_mismatch");
}

// ---- Mod set -----------------------------------------------------------------------------

static void modset_decide(hnet_rb_driver* d, bool agreed, const char* reason, const char* host_text) {
  // Set on every outcome, which ends the exchange for rbd_modset_step and the modset_wait hold in
  // the gate. The reason is read only on failure and host_text only on agreement, so callers pass
  // null for the other.
  d->ms_decided = 1;
  if (agreed) {
    if (host_text) {
      // The set is a list of lines; the entry ends with one either way.
      const size_t n = strlen(host_text);
      rb_log(d, "host mod set accepted:\n%s%s", host_text, n && host_text[n - 1] == '\n' ? "" : "\n");
    }
    d->ms_agreed = 1;
    return;
  }
  rb_log(d, "MOD SET NOT AGREED — %s. The match cannot start: the host decides which mods run, and a peer that cannot "
            "match them is running a different game.\n",
         reason);
  // The override records agreement, so a follower also answers the host's later repeats with 0.
  if (d->set.allow_mod_mismatch) {
    rb_log(d, "  %s=1 — starting anyway; expect an immediate desync\n", d->set.allow_mod_mismatch_var);
    d->ms_agreed = 1;
    return;
  }
  rbd_refuse(d, "mod_set_not_agreed");
}

static void modset_host(hnet_rb_driver* d, hnet_session* s, uint32_t now) {
  const char* text = d->set.force_modset_set ? d->set.force_modset : d->kept.modset_context;
  // Until every peer answered, again every 30 ticks or 250 ms: no tick runs
  // before the answers, and the set or an answer may be lost.
  if (!d->ms_sent || d->sim_tick - d->ms_last_send_tick >= 30 || now - d->ms_last_send_ms >= 250) {
    // Only a successful send moves the two marks, so a failed one is tried again on the next step.
    if (hnet_session_send_modset(s, text) == 0) {
      d->ms_sent = 1;
      d->ms_last_send_tick = d->sim_tick;
      d->ms_last_send_ms = now;
    }
  }
  uint32_t mask = rbd_peer_mask(d);
  uint8_t answer = 0;
  char text_in[HNET_MODSET_ACK_TEXT];
  while (hnet_session_take_modset_ack(s, &answer, text_in, sizeof text_in)) {
    uint32_t bit = rbd_sender_bit(d);
    // An answer without a sender bit cannot be credited to a seat. The test also keeps zero away
    // from __builtin_ctz, whose result is undefined there; bit 4 gives seat 2.
    if (!bit) continue;
    int seat = __builtin_ctz(bit);
    // One refusing peer settles the matter for the whole match, whatever the others have answered.
    if (answer != 0) {
      char reason[HNET_RBD_MODSET_REASON];
      snprintf(reason, sizeof reason, "peer (seat %d) reports: %s", seat, text_in[0] ? text_in : "(no reason given)");
      modset_decide(d, false, reason, nullptr);
      return;
    }
    if (!(d->ms_confirmed & bit)) rb_log(d, "peer confirmed the mod set (seat %d)\n", seat);
    d->ms_confirmed |= bit;
  }
  // Completeness is tested before the timeout, so a last answer that arrives late still counts if
  // it is read in this step. With no peers the mask is 0 and the test holds at once.
  if ((d->ms_confirmed & mask) == mask) {
    modset_decide(d, true, nullptr, nullptr);
  } else if (now - d->ms_first_ms > HNET_RBD_AGREE_TIMEOUT_MS) {
    char reason[HNET_RBD_MODSET_REASON];
    // Both numbers are seat masks in hex, not counts: with seats 1 and 2 expected and only seat 1
    // confirmed, the text says "seats 2 of 6".
    snprintf(reason, sizeof reason, "the peer never confirmed it (seats %x of %x answered; an older build cannot answer)",
             d->ms_confirmed & mask, mask);
    modset_decide(d, false, reason, nullptr);
  }
}

static void modset_follower(hnet_rb_driver* d, hnet_session* s, uint32_t now) {
  char host_text[HNET_MODSET_TEXT];
  if (!hnet_session_take_modset(s, host_text, sizeof host_text)) {
    if (now - d->ms_first_ms > HNET_RBD_AGREE_TIMEOUT_MS)
      modset_decide(d, false, "the host never published one (an older build does not send it)", nullptr);
    return;
  }
  // Without a check callback there is nothing to judge the set by, so it is accepted and the host
  // gets its answer.
  if (!d->kept.modset_check) {
    hnet_session_send_modset_ack(s, 0, "");
    modset_decide(d, true, nullptr, host_text);
    return;
  }
  char why[HNET_MODSET_ACK_TEXT] = "";
  int r = d->kept.modset_check(host_text, why, sizeof why);
  // Ends the text even if the callback filled the whole buffer.
  why[sizeof why - 1] = 0;
  // The answer is one byte and 0 means accepted, so a failure must not shrink to 0: a result of
  // 256 has a zero low byte and is sent as 1, while -1 is sent as 255.
  uint8_t status = r == 0 ? 0 : ((r & 0xFF) ? (uint8_t)(r & 0xFF) : 1);
  hnet_session_send_modset_ack(s, status, why);
  if (r == 0) {
    modset_decide(d, true, nullptr, host_text);
    return;
  }
  char scratch[HNET_MODSET_ACK_TEXT];
  // Adopting the host's set does not save this match. The host has already been sent the failing
  // status and the decision below is still a refusal; the result only picks the advice in the
  // message.
  bool adopted = d->kept.modset_adopt && d->kept.modset_adopt(host_text, scratch, sizeof scratch) == 0;
  const char* second = adopted ? " Your settings have been changed to match the host — start the game again to join."
                               : " Your settings were NOT changed; this build cannot run the host's set at all.";
  char reason[HNET_RBD_MODSET_REASON];
  snprintf(reason, sizeof reason, "%s.%s Host wants:\n%s", why[0] ? why : "cannot honour the host's set", second,
           host_text);
  modset_decide(d, false, reason, nullptr);
}

void rbd_modset_step(hnet_rb_driver* d) {
  hnet_session* s = rbd_session(d);
  // The gate tests the same modset_context, so a match without one neither exchanges sets nor
  // waits for them.
  if (!s || !d->kept.modset_context) return;
  bool host = rbd_local_seat(d) == 0;
  if (d->ms_decided) {
    if (host) return;
    char host_text[HNET_MODSET_TEXT];
    // The host repeats its set until every answer is in, and our answer may have been lost. A
    // decided follower therefore keeps answering; otherwise the host would run into its timeout.
    while (hnet_session_take_modset(s, host_text, sizeof host_text))
      hnet_session_send_modset_ack(s, d->ms_agreed ? 0 : 1, d->ms_agreed ? "" : "cannot honour the host's set");
    return;
  }
  uint32_t now = rbd_now(d);
  // The timeout on either side counts from the first step that has a session, not from the
  // creation of the driver.
  if (!d->ms_started) {
    d->ms_started = 1;
    d->ms_first_ms = now;
  }
  if (host)
    modset_host(d, s, now);
  else
    modset_follower(d, s, now);
}

// ---- Boot digest --------------------------------------------------------------------------

static void boot_mismatch_lines(hnet_rb_driver* d, int seat) {
  rb_log(d, "RB BOOT DIGEST MISMATCH ours=%08x peer=%08x (seat %d) — the two sides did not start from the same "
            "state, so this match cannot be played. Rollback corrects inputs, not a divergent start.\n",
         d->boot_digest, d->peer_boot[seat], seat);
  // The stored words mean something only once this seat's bit is set.
  if (d->identity_mask >> seat & 1) {
    uint32_t ours = our_content(d);
    const char* diff = "  <-- DIFFERENT";
    rb_log(d, "  peer identity (seat %d): build ours=%08x peer=%08x%s, content ours=%08x peer=%08x%s\n", seat,
           d->kept.build_word, d->peer_build[seat], d->peer_build[seat] != d->kept.build_word ? diff : "", ours,
           d->peer_content[seat], d->peer_content[seat] != ours ? diff : "");
  } else {
    rb_log(d, "  peer identity (seat %d) not in yet — it travels with the same tick and can lose the race by a hair. "
              "If no \"peer identity\" line follows, the peer predates the message, which is itself a likely cause.\n",
           seat);
  }
}

// 1 holds the tick (tag set), 0 lets it go on to the refusal test.
static int boot_check(hnet_rb_driver* d, const char** tag) {
  uint32_t mask = rbd_peer_mask(d);
  int lowest = rbd_lowest_peer(d);
  // With no peer there is nothing to compare, so the check is settled at once.
  if (lowest < 0) {
    d->boot_settled = 1;
    return 0;
  }
  if (!d->boot_noted) {
    uint32_t digest;
    // Our tick 0 digest is read through the lowest peer's entry, then compared with every peer's.
    if (!hnet_hc_local_digest(&d->hc[lowest], 0, &digest)) {
      *tag = "boot_digest_wait";
      return 1;
    }
    // Latched so that later polls reuse the digest and the host callback runs once.
    d->boot_noted = 1;
    d->boot_digest = digest;
    if (d->host.boot_digest_noted) d->host.boot_digest_noted(d->host.user);
  }
  // Peers' digests may come in over several calls. Each is copied when first seen and not read
  // again.
  for (int seat = 0; seat < HNET_RBD_SEATS; seat++) {
    uint32_t digest;
    if ((mask >> seat & 1) && !(d->peer_boot_known >> seat & 1) && hnet_hc_peer_digest(&d->hc[seat], 0, &digest)) {
      d->peer_boot[seat] = digest;
      d->peer_boot_known |= 1u << seat;
    }
  }
  uint32_t now = rbd_now(d);
  if ((d->peer_boot_known & mask) != mask) {
    // The timeout starts at the first poll that has our digest but lacks a peer's, so time spent
    // waiting for our own does not count.
    if (!d->boot_wait_logged) {
      d->boot_wait_logged = 1;
      d->boot_wait_ms = now;
      rb_log(d, "RB boot digest wait — ours=%08x, peer tick 0 not in yet\n", d->boot_digest);
    }
    if (now - d->boot_wait_ms <= HNET_RBD_AGREE_TIMEOUT_MS) {
      *tag = "boot_digest_wait";
      return 1;
    }
    rb_log(d, "RB boot digest TIMED OUT after %u ms — refusing match (missing tick 0 from seats %x).\n",
           HNET_RBD_AGREE_TIMEOUT_MS, mask & ~d->peer_boot_known);
    // Settled even on failure: the gate then skips this check, and its refusal test holds every
    // later tick.
    d->boot_settled = 1;
    rbd_refuse(d, "boot_digest_timeout");
    *tag = "refused";
    return 1;
  }
  d->boot_settled = 1;
  uint32_t mismatch = 0;
  // All mismatches are gathered first, so each differing peer gets its log lines before the single
  // refusal.
  for (int seat = 0; seat < HNET_RBD_SEATS; seat++)
    if ((mask >> seat & 1) && d->peer_boot[seat] != d->boot_digest) mismatch |= 1u << seat;
  if (!mismatch) {
    rb_log(d, "RB boot digest agreed (%08x)%s\n", d->boot_digest, __builtin_popcount(mask) > 1 ? " with every peer" : "");
    return 0;
  }
  for (int seat = 0; seat < HNET_RBD_SEATS; seat++)
    if (mismatch >> seat & 1) boot_mismatch_lines(d, seat);
  if (d->set.allow_boot_fork) {
    rb_log(d, "  %s=1 — continuing anyway; every episode will fork at its baseline\n", d->set.allow_boot_fork_var);
    return 0;
  }
  rbd_refuse(d, "boot_digest_mismatch");
  *tag = "refused";
  return 1;
}

// Returns 1 to hold the tick, with the cause in tag, or 0 to admit it. The mod set comes first, so
// tick 1 reaches the boot check only after that is decided or when there is no set to agree on.
// The boot check itself runs only for tick 1 in the idle phase of a started match, until it
// settles.
int rbd_pre_admit_gate(hnet_rb_driver* d, uint32_t sim_tick, const char** tag) {
  if (d->kept.modset_context && !d->ms_decided) {
    if (d->phase == RBD_IDLE) {
      *tag = "modset_wait";
      return 1;
    }
  } else if (sim_tick == 1 && d->phase == RBD_IDLE && d->started && !d->boot_settled) {
    if (boot_check(d, tag)) return 1;
  }
  // Catches refusals raised outside this call as well, such as those from identity or the mod set.
  if (d->refusal) {
    *tag = "refused";
    return 1;
  }
  return 0;
}
