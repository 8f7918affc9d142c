// The model's side of the custom-content page: starting an import through
// the game's content provider, mirroring its status once per frame, the
// review form the provider may ask for (fetch, submit, cancel), opening a
// content folder, and the texts of every refusal. The model only ever
// calls the provider from the launcher's thread and keeps its own copy of
// the status; what an import does is the provider's business.
#include <cstring>

#include "launcher/launcher_model.h"

namespace {

using Provider = HalcynLauncherCCustomContentProvider;

// A null model and a model without a provider look the same to the callers.
const Provider* provider(const LauncherModel* m) { return m ? m->content_provider : nullptr; }

// The review works only as a whole, so all four slots are required. reviewOption is left out
// because only fields of kind 1 need it; fetch_review checks it there.
bool has_review_slots(const Provider* p) {
  return p && p->reviewCount && p->reviewField && p->reviewSubmit && p->reviewCancel;
}

// The provider's last error when it has one, else the fallback.
void set_provider_error(LauncherModel* m, const char* fallback) {
  const Provider* p = m->content_provider;
  const char* text = p && p->lastError ? p->lastError(p->context) : nullptr;
  // The text is copied aside first, so a source that overlaps content_message is not read while it
  // is being overwritten.
  char kept[256];
  safe_copy(kept, sizeof kept, text && *text ? text : fallback);
  safe_copy(m->content_message, sizeof m->content_message, kept);
}

template <size_t N>
void terminate(char (&text)[N]) {
  // The strings come from the provider, which may have filled the array to its last byte. Taking
  // the array by reference keeps its size known here.
  text[N - 1] = 0;
}

void clear_review(LauncherModel* m) {
  // With this at 0 a submit is refused, so the emptied values cannot be sent.
  m->review_ready = 0;
  m->review_field_count = 0;
  memset(m->review_fields, 0, sizeof m->review_fields);
  memset(m->review_values, 0, sizeof m->review_values);
}

// Status shown from the moment an import (re)starts until the next poll.
void set_importing(LauncherModel* m, const char* message) {
  // Set at once so that the page is busy before the next poll. After a submit it also moves the
  // state away from review, so a provider that asks for another review is seen as a change and its
  // form is fetched.
  m->content_status.state = kContentImporting;
  m->content_status.progress = -1;
  m->content_status.detail[0] = 0;
  safe_copy(m->content_status.message, sizeof m->content_status.message, message);
}

void fetch_review(LauncherModel* m) {
  const Provider* p = m->content_provider;
  // The cast turns a negative count into a huge one: -1 becomes 4294967295 and fails the limit
  // below.
  const unsigned n = (unsigned)p->reviewCount(p->context);
  if (n > 256) {
    safe_copy(m->content_message, sizeof m->content_message, "Too many import details to review. Cancel and try again.");
    return;
  }
  unsigned j = 0;
  // Any bad field breaks out with j below n, and that is how the failure is recognised afterwards.
  // review_ready then stays 0, but the review can still be cancelled.
  for (; j < n; j++) {
    HalcynLauncherCCustomContentField& f = m->review_fields[j];
    if (!p->reviewField(p->context, (int)j, &f)) break;
    terminate(f.id);
    terminate(f.label);
    terminate(f.help);
    terminate(f.default_value);
    if (!f.id[0] || (f.kind != 0 && f.kind != 1)) break;
    // A field of kind 1 needs at least one option and the slot to read its options.
    if (f.kind == 1 && (f.option_count < 1 || !p->reviewOption)) break;
    bool duplicate = false;
    // Values go back to the provider by id, so two fields may not share one.
    for (unsigned k = 0; k < j && !duplicate; k++) duplicate = strcmp(m->review_fields[k].id, f.id) == 0;
    if (duplicate) break;
    // Each value keeps the index of its field and starts from the provider's default.
    safe_copy(m->review_values[j].id, sizeof m->review_values[j].id, f.id);
    safe_copy(m->review_values[j].value, sizeof m->review_values[j].value, f.default_value);
  }
  if (j < n) {
    safe_copy(m->content_message, sizeof m->content_message,
              "Some import details could not be loaded. Cancel and try again.");
    return;
  }
  // Published only after every field has passed. A count of 0 also gets here and makes an empty
  // form ready for submission.
  m->review_field_count = (int32_t)n;
  m->review_ready = 1;
}

}  // namespace

int launcher_model_custom_content_available(const LauncherModel* m) {
  const Provider* p = provider(m);
  // These two slots are enough for the page to be offered; what an import needs is checked when
  // one starts.
  return p && p->count && p->entry;
}

int launcher_model_custom_content_busy(const LauncherModel* m) {
  return m && (m->content_status.state == kContentImporting || m->content_status.state == kContentReview);
}

int launcher_model_custom_content_review_available(const LauncherModel* m) { return has_review_slots(provider(m)); }

void launcher_model_custom_content_poll(LauncherModel* m) {
  const Provider* p = provider(m);
  if (!p || !p->status) return;
  HalcynLauncherCCustomContentStatus st;
  memset(&st, 0, sizeof st);
  // Preset before the call, so that anything the provider leaves unwritten has a defined value.
  st.progress = -1;
  // On failure the last known status stays and only the message changes.
  if (!p->status(p->context, &st)) {
    set_provider_error(m, "Could not read import status.");
    return;
  }
  terminate(st.message);
  terminate(st.detail);
  if (st.progress < -1) st.progress = -1;
  if (st.progress > 100) st.progress = 100;
  // The unsigned comparison also catches negative states.
  if ((unsigned)st.state > kContentReview) {
    set_provider_error(m, "The importer returned an unknown status.");
    return;
  }
  const int32_t previous = m->content_status.state;
  m->content_status = st;
  // The form is reset and fetched only when the state changes. Polling runs every frame, and
  // fetching each time would overwrite what the user has typed into review_values.
  if (st.state == previous) return;
  clear_review(m);
  if (st.state == kContentReview && has_review_slots(p)) fetch_review(m);
}

bool launcher_model_custom_content_import(LauncherModel* m, const char* type_id, const char* path,
                                          const char* option) {
  if (!launcher_model_custom_content_available(m)) return false;
  // Counts attempts, so refused imports below are included.
  m->content_attempts++;
  // Refreshes the status first, so the refusals below do not rest on last frame's state.
  launcher_model_custom_content_poll(m);
  if (m->content_status.state == kContentImporting) {
    safe_copy(m->content_message, sizeof m->content_message, "Wait for the current import to finish.");
    return false;
  }
  if (m->content_status.state == kContentReview) {
    safe_copy(m->content_message, sizeof m->content_message, "Complete or cancel the content review first.");
    return false;
  }
  const Provider* p = m->content_provider;
  // Without a status slot the poll returns early, and the importing state set below would never
  // end.
  if (!p->start || !p->status || !type_id || !*type_id || !path || !*path) {
    safe_copy(m->content_message, sizeof m->content_message, "Choose a supported file or folder to import.");
    return false;
  }
  m->content_message[0] = 0;
  clear_review(m);
  if (!p->start(p->context, type_id, path, m->rom_path, option ? option : "")) {
    set_provider_error(m, "The importer could not start.");
    return false;
  }
  set_importing(m, "Importing custom content...");
  return true;
}

int launcher_model_custom_content_review_submit(LauncherModel* m) {
  const Provider* p = provider(m);
  if (!has_review_slots(p) || m->content_status.state != kContentReview || !m->review_ready) return 0;
  m->content_attempts++;
  // A refusal keeps the state, the fields and the entered values, so the user can correct them and
  // submit again.
  if (!p->reviewSubmit(p->context, m->review_values, m->review_field_count)) {
    set_provider_error(m, "Check the details below and try again.");
    return 0;
  }
  m->content_message[0] = 0;
  clear_review(m);
  set_importing(m, "Importing courses...");
  return 1;
}

int launcher_model_custom_content_review_cancel(LauncherModel* m) {
  const Provider* p = provider(m);
  // Does not ask for review_ready, so a review whose fields failed to load can still be left.
  if (!has_review_slots(p) || m->content_status.state != kContentReview) return 0;
  if (!p->reviewCancel(p->context)) {
    set_provider_error(m, "This import could not be cancelled. Please try again.");
    return 0;
  }
  clear_review(m);
  // Set here without waiting for a poll, so the page is free again at once.
  m->content_status.state = kContentIdle;
  m->content_status.progress = -1;
  m->content_status.message[0] = m->content_status.detail[0] = 0;
  m->content_message[0] = 0;
  return 1;
}

int launcher_model_custom_content_cancel(LauncherModel* m) {
  const Provider* p = provider(m);
  // A running import is stopped through the review's cancel slot, and the other review slots are
  // not needed.
  if (!p || !p->reviewCancel || m->content_status.state != kContentImporting) return 0;
  if (!p->reviewCancel(p->context)) {
    set_provider_error(m, "This import could not be cancelled. Please try again.");
    return 0;
  }
  // The state is left at importing; the next poll brings whatever the provider reports after the
  // cancel.
  m->content_message[0] = 0;
  return 1;
}

int launcher_model_custom_content_open_folder(LauncherModel* m, const char* type_id) {
  if (!launcher_model_custom_content_available(m) || !m->content_provider->openFolder) return 0;
  const Provider* p = m->content_provider;
  // A missing type is passed on as an empty string, never as null.
  if (p->openFolder(p->context, type_id ? type_id : "")) {
    m->content_message[0] = 0;
    return 1;
  }
  set_provider_error(m, "The content folder could not be opened.");
  return 0;
}
