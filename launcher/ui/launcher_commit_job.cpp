// The mod preparation and its commit job. The worker only touches what the
// UI thread wrote before starting it (operation, error text slot, user data,
// path) and writes success and message, then `done` last; the UI thread
// reads those only after joining. While a job is busy the UI thread makes no
// call into the provider: the overlay replaces the views.
#include "launcher/ui/launcher_commit_job.h"

#include <imgui.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <stdexcept>
#include <system_error>

#include "launcher/launcher_model.h"
#include "launcher/ui/launcher_imgui.h"
#include "launcher/ui/launcher_kit.h"

// Runs the mod provider's commit directly on PLAY or on one worker thread, and turns the outcome
// into status text, a view change or an exit request. The idle step and the PLAY step decide
// whether a commit is needed; `request` and `setup_job` fill the job; the start step launches the
// thread; the completion step joins it and acts on the result. `busy` spans everything from setup
// to join, so no second job can overwrite fields the worker is reading. Errors are kept in the
// preparation's or the job's message buffer until they are copied to the model.
LauncherModPreparation* s_launch_commit = nullptr;

namespace {

constexpr const char* kFailed = "The mod operation failed.";

// Null and empty text both become the fallback, so a failure never shows as a blank line.
void set_text(char* out, size_t size, const char* text) { snprintf(out, size, "%s", text && text[0] ? text : kFailed); }

// What a provider's exception tells the player: a plain runtime error is
// the provider's own sentence; the standard library's failures (file
// system, memory, logic) are not sentences, so the log keeps their text
// and the player reads the fallback.
void set_thrown(char* out, size_t size, const std::exception& e, const char* fallback) {
  // `std::system_error` derives from `std::runtime_error`, so it has to be excluded by hand:
  // `runtime_error("Bad mod file")` reaches the player as it is, while a filesystem error goes to
  // the log.
  if (dynamic_cast<const std::runtime_error*>(&e) && !dynamic_cast<const std::system_error*>(&e)) {
    set_text(out, size, e.what());
    return;
  }
  fprintf(stderr, "[launcher] %s (%s)\n", fallback, e.what());
  set_text(out, size, dynamic_cast<const std::bad_alloc*>(&e) ? "There is not enough memory for the mod operation." : fallback);
}

void provider_error(char* out, size_t size, const char* (*fn)(void*), void* user) {
  // The text is copied at once, so the provider's pointer is not kept after this call.
  const char* why = fn ? fn(user) : nullptr;
  set_text(out, size, why);
}

void worker_body(LauncherModCommitJob* job) {
  // An exception that leaves a thread function ends the process, so both handlers are needed. The
  // error text is asked for inside the block, so a throwing `error_fn` is caught as well.
  try {
    job->success = job->operation(job->user, job->path.c_str()) != 0;
    if (!job->success) provider_error(job->message, sizeof job->message, job->error_fn, job->user);
  } catch (const std::exception& e) {
    job->success = false;
    set_thrown(job->message, sizeof job->message, e, kFailed);
  } catch (...) {
    job->success = false;
    set_text(job->message, sizeof job->message, "The mod operation raised an exception.");
  }
  // The release store pairs with the acquire load in `launcher_commit_complete`: a reader that
  // sees true also sees `success` and `message`.
  job->done.store(true, std::memory_order_release);
}

// The status line holds 256 bytes; a longer message is cut whole
// characters at a time.
void set_status(LauncherModel* m, const char* text) {
  size_t n = strlen(text);
  if (n >= sizeof m->mods_status) {
    // Steps back while the first dropped byte is a UTF-8 continuation byte. With a three-byte
    // character at 254 to 256, n goes from 255 to 254 and the whole character is left out.
    n = sizeof m->mods_status - 1;
    while (n > 0 && ((unsigned char)text[n] & 0xC0) == 0x80) n--;
  }
  memcpy(m->mods_status, text, n);
  m->mods_status[n] = 0;
}

bool netplay_view(int view) { return view == 3 || view == 7 || view == 8 || view == 9; }

// The idle path needs all four members. `launcher_commit_on_play` tests them separately, because
// there each gap has its own way to go on.
bool prepares(const HalcynLauncherCModProvider* p) {
  return p && p->prepare_enabled && p->commit && p->prepare && p->prepare_stamp;
}

void status_clear(LauncherModel* m) { m->mods_status[0] = 0; }

// An exception out of the provider's state query or preparation.
template <typename Fn>
bool guarded(LauncherModPreparation* prep, Fn fn) {
  // `fn` hands its result back through a captured reference; if it throws, the caller's variable
  // keeps its initial value and `message` holds the reason.
  try {
    fn();
    return true;
  } catch (const std::exception& e) {
    set_thrown(prep->message, sizeof prep->message, e, "The mod preparation failed.");
  } catch (...) {
    set_text(prep->message, sizeof prep->message, "The mod preparation callback raised an exception.");
  }
  return false;
}

}  // namespace

// Assigning over a thread that is still joinable would end the process, so the previous worker
// must have been joined. `launcher_commit_complete` does that before it clears `busy`.
void LauncherModCommitJob::start() { worker = std::thread(worker_body, this); }

void LauncherModCommitJob::join() {
  if (worker.joinable()) worker.join();
}

bool LauncherModPreparation::observe(const HalcynLauncherCModProvider* p, const char* rom_path, uint64_t s) {
  try {
    // The string copy can throw, so it comes first: on failure the earlier provider, stamp and
    // flags stay untouched.
    path = rom_path ? rom_path : "";
  } catch (const std::exception& e) {
    set_thrown(message, sizeof message, e, kFailed);
    return false;
  }
  provider = p;
  stamp = s;
  observed = true;
  // A caller that wants to record a failure must set `failed` after this call, not before it.
  failed = false;
  return true;
}

bool LauncherModPreparation::setup_job(const HalcynLauncherCModProvider* p, const char* rom_path) {
  try {
    // The job owns its copy of the path because the worker reads it after the caller has returned.
    // If the copy throws, `busy` and `start_requested` are not raised.
    job.path = rom_path ? rom_path : "";
  } catch (const std::exception& e) {
    set_thrown(job.message, sizeof job.message, e, kFailed);
    return false;
  }
  job.user = p->user;
  job.message[0] = 0;
  job.success = false;
  job.operation = p->commit;
  job.error_fn = p->last_error;
  // Relaxed is enough here: the worker does not exist yet, and creating the thread orders this
  // write before its body.
  job.done.store(false, std::memory_order_relaxed);
  job.busy = true;
  job.start_requested = true;
  return true;
}

int LauncherModPreparation::request(const HalcynLauncherCModProvider* p, const char* rom_path, bool launch) {
  message[0] = 0;
  int r = 0;
  try {
    // The provider answers 1 when nothing is left to do and 0 when a commit is needed; other
    // values are errors.
    r = p->prepare(p->user, rom_path);
  } catch (const std::exception& e) {
    set_thrown(message, sizeof message, e, "The mod preparation failed.");
    // Only an exception sets `failed`, which stops idle retries for this provider and path. After
    // an ordinary error code, a changed stamp leads to another try.
    failed = true;
    return 3;
  } catch (...) {
    set_text(message, sizeof message, "The mod preparation callback raised an exception.");
    failed = true;
    return 3;
  }
  if (r == 1) return 1;
  if (r != 0) {
    provider_error(message, sizeof message, p->last_error, p->user);
    return 3;
  }
  // Read at completion: true turns a successful commit into a game start, false just returns to
  // the views.
  launch_after = launch;
  if (job.busy || !p->commit) return 3;
  return setup_job(p, rom_path) ? 2 : 3;
}

void launcher_commit_error_step(LauncherModel* m, LauncherModPreparation* prep) {
  // When `setup_job` fails inside `request`, the preparation message is still empty and the reason
  // is in the job's message, hence the second choice.
  set_status(m, prep->message[0] ? prep->message : prep->job.message);
  launcher_model_set_view(m, 4);
}

void launcher_commit_idle(LauncherModel* m, LauncherModPreparation* prep, bool quitting) {
  if (!prep || prep->job.busy || m->exit_action || quitting) return;
  if (!m->rom_chosen || m->job_running || netplay_view(m->view) || m->close_continues) return;
  // Waits while a widget is being used or a popup is open, since the overlay of a busy job would
  // take the views away in the middle of it.
  if (ImGui::GetCurrentContext() && (ImGui::IsAnyItemActive() || ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopup)))
    return;
  const HalcynLauncherCModProvider* p = m->mod_provider;
  if (!prepares(p)) return;
  const char* path = launcher_model_effective_rom_path(m);
  if (!path || !path[0]) return;
  if (prep->failed && prep->observed && prep->provider == p && prep->path == path) return;
  uint64_t stamp = 0;
  if (!guarded(prep, [&] { stamp = p->prepare_stamp(p->user); })) {
    // Records the provider and path with stamp 0, then marks the failure, so the check above stops
    // the next frame from calling the throwing function again.
    prep->observe(p, path, 0);
    prep->failed = true;
    launcher_commit_error_step(m, prep);
    return;
  }
  // Limits preparation to once per change: with stamp 7 recorded, each frame returns here until
  // the stamp, the path or the provider differs.
  if (prep->observed && prep->provider == p && prep->path == path && prep->stamp == stamp) return;
  if (!prep->observe(p, path, stamp)) {
    launcher_commit_error_step(m, prep);
    return;
  }
  // Result 2 needs no action here; the job waits for `launcher_commit_start_pending`.
  const int r = prep->request(p, path, false);
  if (r == 1) status_clear(m);
  else if (r == 3) launcher_commit_error_step(m, prep);
}

void launcher_commit_start_pending(LauncherModPreparation* prep, bool quitting) {
  if (!prep || !prep->job.start_requested) return;
  // A quit does not cancel the requested job. It still runs, and the launcher closes once it is
  // done.
  if (quitting) prep->close_after = true;
  prep->job.start_requested = false;
  prep->job.start();
}

int launcher_commit_complete(LauncherModel* m, LauncherModPreparation* prep, uint8_t* quit) {
  const bool asked = m->exit_action || *quit;
  bool quit_after;
  if (!asked) {
    if (!prep || !prep->job.busy) return 0;
    quit_after = prep->close_after;
  } else {
    // A requested exit takes effect at once only when no job is busy; otherwise it waits for the
    // worker, so the thread is not left running.
    if (!prep || !prep->job.busy) return 1;
    quit_after = prep->close_after || *quit;
  }
  if (!prep->job.done.load(std::memory_order_acquire)) return 0;
  prep->job.join();
  prep->job.busy = false;
  // Closing outranks the job's result: no error view is opened and `launch_after` is ignored.
  if (quit_after) {
    *quit = 1;
    return 1;
  }
  if (!prep->job.success) {
    set_status(m, prep->job.message);
    launcher_model_set_view(m, 4);
  } else {
    status_clear(m);
    if (prep->launch_after) {
      m->exit_action = 1;
      return 1;
    }
  }
  return *quit || m->exit_action ? 1 : 0;
}

void launcher_commit_on_play(LauncherModel* m, LauncherModPreparation* prep) {
  const HalcynLauncherCModProvider* p = m->mod_provider;
  const char* path = launcher_model_effective_rom_path(m);
  if (!path) path = "";
  // Without a preparation the commit runs on the calling thread, and an error goes straight to the
  // status line with no view change.
  if (!prep) {
    if (p && p->commit) {
      if (p->commit(p->user, path)) m->exit_action = 1;
      else provider_error(m->mods_status, sizeof m->mods_status, p->last_error, p->user);
    } else {
      m->exit_action = 1;
    }
    return;
  }
  if (prep->job.busy) return;
  // Pressing PLAY is an explicit retry, so it lifts the block that an earlier exception put on
  // this path.
  prep->failed = false;
  prep->message[0] = 0;
  if (!p || !p->commit) {
    status_clear(m);
    m->exit_action = 1;
    return;
  }
  if (m->close_continues || !p->prepare_enabled) {
    if (p->commit(p->user, path)) {
      status_clear(m);
      m->exit_action = 1;
    } else {
      provider_error(prep->message, sizeof prep->message, p->last_error, p->user);
      launcher_commit_error_step(m, prep);
    }
    return;
  }
  if (p->prepare && p->prepare_stamp) {
    uint64_t stamp = 0;
    if (!guarded(prep, [&] { stamp = p->prepare_stamp(p->user); })) {
      prep->failed = true;
      launcher_commit_error_step(m, prep);
      return;
    }
    if (!prep->observe(p, path, stamp)) {
      launcher_commit_error_step(m, prep);
      return;
    }
    const int r = prep->request(p, path, true);
    if (r == 1) {
      status_clear(m);
      m->exit_action = 1;
    } else if (r == 3) {
      launcher_commit_error_step(m, prep);
    }
    return;
  }
  // Preparation is enabled but `prepare` or the stamp query is absent, so the commit goes to the
  // worker without a check beforehand.
  prep->launch_after = true;
  if (!prep->setup_job(p, path)) launcher_commit_error_step(m, prep);
}

// The toolkit has no indeterminate bar: a block slides across the track.
static void moving_bar(float width) {
  const ImVec2 a = ImGui::GetCursorScreenPos();
  const ImVec2 b(a.x + width, a.y + 12);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddRectFilled(a, b, ImGui::GetColorU32(ImGuiCol_FrameBg), 3);
  const float phase = (float)fmod(ImGui::GetTime() * 0.8, 1.0);
  const float block = width * 0.3f;
  // Starts one block left of the track and ends at its right edge. For a width of 200 the block is
  // 60 wide, and at phase 0.5 x0 is 70 past the left edge; a sweep takes 1.25 seconds.
  const float x0 = a.x - block + (width + block) * phase;
  const float l = x0 < a.x ? a.x : x0, r = x0 + block > b.x ? b.x : x0 + block;
  if (r > l) dl->AddRectFilled(ImVec2(l, a.y), ImVec2(r, b.y), ImGui::GetColorU32(ImGuiCol_PlotHistogram), 3);
  // Draw list calls do not move the layout cursor, so this reserves the bar's space for the text
  // that follows.
  ImGui::Dummy(ImVec2(width, 12));
}

void launcher_commit_draw_overlay(LauncherModPreparation* prep) {
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  draw_crt_background(vp->Pos, vp->Size);
  ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x * 0.5f, vp->Pos.y + vp->Size.y * 0.5f), ImGuiCond_Always,
                          ImVec2(0.5f, 0.5f));
  ImGui::SetNextWindowSize(ImVec2(420, 0));
  // The push and the pop below depend on the same `g_th` test and must stay matched.
  if (g_th) ImGui::PushStyleColor(ImGuiCol_WindowBg, theme_vec4(g_th->bg));
  ImGui::Begin("Preparing game##launch_commit", nullptr,
               ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoCollapse |
                   ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_AlwaysAutoResize);
  if (g_th) ImGui::PopStyleColor();
  ImGui::TextUnformatted("Preparing your game...");
  moving_bar(ImGui::GetContentRegionAvail().x);
  ImGui::TextWrapped("%s", prep->close_after ? "Closing when preparation finishes."
                                             : "Checking and preparing your selected content. Please wait.");
  ImGui::End();
}
