// The programmable custom-content provider: each slot records its call and
// answers from the script.
#include "tests/fakes/fake_content_provider.h"

#include <cstdio>
#include <cstring>

namespace {

// Each callback gets back its fake from the context pointer that the constructor stored in the
// table, logs the call under a fixed slot number and name, and then answers from the script.
// Logging comes first, so calls that are answered with 0 are on record too. The context is the
// object's own address, so the table works only while that object stays alive in place.
FakeContentProvider* self(void* context) { return static_cast<FakeContentProvider*>(context); }

// N comes from the array itself, so text that is too long is cut to N - 1 characters and still
// terminated; null is stored as an empty string.
template <size_t N>
void put(char (&field)[N], const char* text) {
  snprintf(field, N, "%s", text ? text : "");
}

// A list slot's count, and the row at an index (0 outside the list).
template <typename Row>
int list_count(void* c, int slot, const char* name, const std::vector<Row>& rows) {
  self(c)->log.add(slot, name, {});
  return (int)rows.size();
}

// With three rows, index 2 copies the last one, while -1 and 3 return 0 and leave out untouched.
template <typename Row>
int list_row(void* c, int slot, const char* name, const std::vector<Row>& rows, int index, Row* out) {
  self(c)->log.add(slot, name, {fake_arg(index)});
  if (index < 0 || (size_t)index >= rows.size()) return 0;
  *out = rows[(size_t)index];
  return 1;
}

int fc_types(void* c) { return list_count(c, 2, "types", self(c)->script.types); }
int fc_type(void* c, int i, HalcynLauncherCCustomContentType* out) {
  return list_row(c, 3, "type", self(c)->script.types, i, out);
}
int fc_count(void* c) { return list_count(c, 4, "count", self(c)->script.entries); }
int fc_entry(void* c, int i, HalcynLauncherCCustomContentEntry* out) {
  return list_row(c, 5, "entry", self(c)->script.entries, i, out);
}

int fc_start(void* c, const char* type_id, const char* path, const char* rom_path, const char* option) {
  FakeContentProvider* f = self(c);
  f->log.add(6, "start", {fake_arg(type_id), fake_arg(path), fake_arg(rom_path), fake_arg(option)});
  // Only a successful start swaps the scripted status, so the next fc_status call reports the
  // state after the start; a failed one leaves the old status in place.
  if (f->script.start_result && f->script.has_after_start) f->script.status = f->script.after_start;
  return f->script.start_result;
}

int fc_status(void* c, HalcynLauncherCCustomContentStatus* out) {
  FakeContentProvider* f = self(c);
  f->log.add(7, "status", {});
  // When status_result is 0 the caller's struct is not written.
  if (f->script.status_result) *out = f->script.status;
  return f->script.status_result;
}

int fc_open_folder(void* c, const char* id) {
  self(c)->log.add(8, "openFolder", {fake_arg(id)});
  return self(c)->script.open_folder_result;
}

const char* fc_last_error(void* c) {
  self(c)->log.add(9, "lastError", {});
  // The pointer leads into the script's own string, so it holds only until last_error is changed
  // or the fake is destroyed.
  return self(c)->script.last_error.c_str();
}

int fc_review_count(void* c) {
  self(c)->log.add(10, "reviewCount", {});
  // This number is scripted apart from the fields list, so a test can report more or fewer fields
  // than fc_review_field will serve.
  return self(c)->script.review_count;
}

int fc_review_field(void* c, int index, HalcynLauncherCCustomContentField* out) {
  FakeContentProvider* f = self(c);
  f->log.add(11, "reviewField", {fake_arg(index)});
  // With field_fail_at 1 and three fields, index 0 is served and 1 and 2 are refused; a negative
  // value turns this off.
  if (f->script.field_fail_at >= 0 && index >= f->script.field_fail_at) return 0;
  if (index < 0 || (size_t)index >= f->script.fields.size()) return 0;
  *out = f->script.fields[(size_t)index];
  return 1;
}

int fc_review_option(void* c, const char* field_id, int index, HalcynLauncherCCustomContentOption* out) {
  FakeContentProvider* f = self(c);
  f->log.add(12, "reviewOption", {fake_arg(field_id), fake_arg(index)});
  // The two lists are matched by position: options[i] belongs to fields[i], and a field past the
  // end of options has none. If an id occurs twice and the first list is too short for the index,
  // the search goes on to the later field.
  for (size_t i = 0; i < f->script.fields.size() && i < f->script.options.size(); i++)
    if (strcmp(f->script.fields[i].id, field_id ? field_id : "") == 0 && index >= 0 &&
        (size_t)index < f->script.options[i].size()) {
      *out = f->script.options[i][(size_t)index];
      return 1;
    }
  return 0;
}

int fc_review_submit(void* c, const HalcynLauncherCCustomContentValue* values, int count) {
  FakeContentProvider* f = self(c);
  f->log.add(13, "reviewSubmit", {fake_arg(values), fake_arg(count)});
  // The log keeps only "ptr" for the array, so the values are copied here, where a test can read
  // them after the caller's array is gone. Each submit replaces the previous copy, and a count of
  // 0 or less leaves it empty.
  f->submitted.assign(values, values + (count > 0 ? count : 0));
  return f->script.submit_result;
}

int fc_review_cancel(void* c) {
  self(c)->log.add(14, "reviewCancel", {});
  return self(c)->script.cancel_result;
}

}  // namespace

// Only the slots whose bits are set get a callback, which lets a test build a provider that lacks
// some of them.
FakeContentProvider::FakeContentProvider(uint32_t slots) {
  script.status.progress = -1;
  table.context = this;
  // The table holds a pointer into script.intro, not a copy, so it is good only as long as that
  // string keeps its buffer.
  table.intro_text = script.intro.c_str();
  if (slots & kFakeContentTypes) table.types = fc_types;
  if (slots & kFakeContentType) table.type = fc_type;
  if (slots & kFakeContentCount) table.count = fc_count;
  if (slots & kFakeContentEntry) table.entry = fc_entry;
  if (slots & kFakeContentStart) table.start = fc_start;
  if (slots & kFakeContentStatus) table.status = fc_status;
  if (slots & kFakeContentOpenFolder) table.openFolder = fc_open_folder;
  if (slots & kFakeContentLastError) table.lastError = fc_last_error;
  if (slots & kFakeContentReviewCount) table.reviewCount = fc_review_count;
  if (slots & kFakeContentReviewField) table.reviewField = fc_review_field;
  if (slots & kFakeContentReviewOption) table.reviewOption = fc_review_option;
  if (slots & kFakeContentReviewSubmit) table.reviewSubmit = fc_review_submit;
  if (slots & kFakeContentReviewCancel) table.reviewCancel = fc_review_cancel;
}

// The struct is zeroed first, so members not set here are 0; texts are cut to their fields by put.
HalcynLauncherCCustomContentStatus fake_content_status(int state, int progress, const char* message,
                                                       const char* detail) {
  HalcynLauncherCCustomContentStatus s{};
  s.state = state;
  s.progress = progress;
  put(s.message, message);
  put(s.detail, detail);
  return s;
}

HalcynLauncherCCustomContentField fake_content_field(const char* id, const char* default_value, int kind,
                                                     int option_count) {
  HalcynLauncherCCustomContentField f{};
  put(f.id, id);
  // The id also serves as the label.
  put(f.label, id);
  put(f.default_value, default_value);
  f.kind = kind;
  // This is just the number the field reports; the options themselves must be put in
  // script.options at the field's position.
  f.option_count = option_count;
  return f;
}
