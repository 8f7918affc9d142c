// LAN room packets: header, checksum, strings, the room state payload and
// its validity rule. Everything a peer sends passes through hnet_lr_open and
// the bounded readers below before any field is believed.
#include "nethost/lan/lan_room_proto.h"

#include <cstring>

#include "net/proto.h"

static const uint8_t kMagic[8] = {'H', 'N', 'E', 'T', 'L', 'R', '4', 0x01};

static void put_le(uint8_t* p, uint32_t v) {
  p[0] = (uint8_t)v;
  p[1] = (uint8_t)(v >> 8);
  p[2] = (uint8_t)(v >> 16);
  p[3] = (uint8_t)(v >> 24);
}
static uint32_t get_le(const uint8_t* p) {
  return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}
static bool byte_printable(uint8_t c) { return c >= 32 && c != 127; }

int hnet_lr_printable(const char* text) {
  if (!text) return 0;
  for (const uint8_t* p = (const uint8_t*)text; *p; p++)
    if (!byte_printable(*p)) return 0;
  return 1;
}

int hnet_lr_text_ok(const char* text, size_t size) {
  return text && strnlen(text, size) < size && hnet_lr_printable(text);
}

static bool terminated(const char* text, size_t size) { return strnlen(text, size) < size; }

int hnet_lr_valid_room(const HNetLanRoomState* s) {
  if (!s) return 0;
  if (s->seats < 2 || s->seats > 4) return 0;
  if (s->host_slot < 0 || s->host_slot >= s->seats || s->members[s->host_slot].member_id == 0) return 0;
  if (s->room_id == 0 || s->revision == 0 || s->ready_epoch == 0 || s->ready_epoch > s->revision) return 0;
  for (int i = 0; i < 32; i++) {
    if (!(s->ready_mask >> i & 1)) continue;
    if (i >= s->seats || s->members[i].member_id == 0) return 0;
  }
  if (s->input_delay < 2 || s->input_delay > 20 || s->rollback > 1 || s->prediction < 2 || s->prediction > 16)
    return 0;
  if (s->variant < 0 || s->started > 1 || (s->started && s->start_token == 0)) return 0;
  for (int i = 0; i < 4; i++) {
    const HNetLanRoomMember& m = s->members[i];
    if (!terminated(m.name, sizeof m.name)) return 0;
    if (m.member_id == 0) continue;
    if (i >= s->seats || !m.name[0]) return 0;
    for (int j = i + 1; j < 4; j++)
      if (s->members[j].member_id == m.member_id) return 0;
  }
  if (!terminated(s->room_name, sizeof s->room_name) || !terminated(s->caps, sizeof s->caps)) return 0;
  if (!terminated(s->game, sizeof s->game) || !terminated(s->version, sizeof s->version) ||
      !terminated(s->endpoint, sizeof s->endpoint))
    return 0;
  return s->game[0] && s->version[0] && s->endpoint[0];
}

void hnet_lr_begin(hnet_lr_writer* w, uint8_t* buf, const hnet_lr_header* h) {
  w->buf = buf;
  w->len = HNET_LR_HEADER_SIZE;
  w->ok = true;
  memcpy(buf, kMagic, 8);
  put_le(buf + 8, h->type);
  put_le(buf + 12, h->room_id);
  put_le(buf + 16, h->member_id);
  put_le(buf + 20, h->seq);
  put_le(buf + 24, h->revision);
  put_le(buf + 28, (uint32_t)h->code);
  put_le(buf + 32, 0);
}

void hnet_lr_put_u32(hnet_lr_writer* w, uint32_t v) {
  if (!w->ok || w->len + 4 > HNET_LR_BUFFER_SIZE) {
    w->ok = false;
    return;
  }
  put_le(w->buf + w->len, v);
  w->len += 4;
}

void hnet_lr_put_str(hnet_lr_writer* w, const char* text, size_t cap) {
  if (!text) text = "";
  size_t n = strnlen(text, cap);
  if (!w->ok || n >= cap || !hnet_lr_printable(text) || w->len + 4 + n > HNET_LR_BUFFER_SIZE) {
    w->ok = false;
    return;
  }
  hnet_lr_put_u32(w, (uint32_t)n);
  memcpy(w->buf + w->len, text, n);
  w->len += n;
}

void hnet_lr_put_room(hnet_lr_writer* w, const HNetLanRoomState* s) {
  hnet_lr_put_str(w, s->room_name, sizeof s->room_name);
  hnet_lr_put_str(w, s->game, sizeof s->game);
  hnet_lr_put_str(w, s->version, sizeof s->version);
  hnet_lr_put_str(w, s->endpoint, sizeof s->endpoint);
  hnet_lr_put_str(w, s->caps, sizeof s->caps);
  const uint32_t words[10] = {(uint32_t)s->seats, (uint32_t)s->host_slot, s->ready_mask,  s->ready_epoch,
                              s->start_token,     s->input_delay,         s->rollback,    s->prediction,
                              (uint32_t)s->variant, s->started};
  for (uint32_t v : words) hnet_lr_put_u32(w, v);
  for (const HNetLanRoomMember& m : s->members) {
    hnet_lr_put_u32(w, m.member_id);
    hnet_lr_put_str(w, m.name, sizeof m.name);
  }
}

int hnet_lr_finish(hnet_lr_writer* w) {
  if (!w->ok || w->len > HNET_LR_MAX_DATAGRAM) return -1;
  put_le(w->buf + 32, hnet_proto_checksum(w->buf, w->len));
  return (int)w->len;
}

int hnet_lr_open(const uint8_t* data, size_t len, hnet_lr_header* h, hnet_lr_reader* r) {
  if (!data || len < HNET_LR_HEADER_SIZE || len > HNET_LR_MAX_DATAGRAM) return -1;
  if (memcmp(data, kMagic, 8) != 0) return -1;
  // The checksum covers the datagram with its own field read as zero.
  uint8_t copy[HNET_LR_MAX_DATAGRAM];
  memcpy(copy, data, len);
  put_le(copy + 32, 0);
  uint32_t sum = hnet_proto_checksum(copy, len);
  if (sum != get_le(data + 32)) return -1;
  h->type = get_le(data + 8);
  h->room_id = get_le(data + 12);
  h->member_id = get_le(data + 16);
  h->seq = get_le(data + 20);
  h->revision = get_le(data + 24);
  h->code = (int32_t)get_le(data + 28);
  r->data = data;
  r->len = len;
  r->pos = HNET_LR_HEADER_SIZE;
  r->ok = true;
  return 0;
}

uint32_t hnet_lr_get_u32(hnet_lr_reader* r) {
  if (!r->ok || r->len - r->pos < 4) {
    r->ok = false;
    return 0;
  }
  uint32_t v = get_le(r->data + r->pos);
  r->pos += 4;
  return v;
}

void hnet_lr_get_str(hnet_lr_reader* r, char* out, size_t cap) {
  out[0] = '\0';
  uint32_t n = hnet_lr_get_u32(r);
  if (!r->ok || n >= cap || n > r->len - r->pos) {
    r->ok = false;
    return;
  }
  const uint8_t* p = r->data + r->pos;
  for (uint32_t i = 0; i < n; i++)
    if (!byte_printable(p[i])) {
      r->ok = false;
      return;
    }
  memcpy(out, p, n);
  out[n] = '\0';
  r->pos += n;
}

void hnet_lr_get_room(hnet_lr_reader* r, const hnet_lr_header* h, HNetLanRoomState* s) {
  memset(s, 0, sizeof *s);
  hnet_lr_get_str(r, s->room_name, sizeof s->room_name);
  hnet_lr_get_str(r, s->game, sizeof s->game);
  hnet_lr_get_str(r, s->version, sizeof s->version);
  hnet_lr_get_str(r, s->endpoint, sizeof s->endpoint);
  hnet_lr_get_str(r, s->caps, sizeof s->caps);
  s->seats = (int32_t)hnet_lr_get_u32(r);
  s->host_slot = (int32_t)hnet_lr_get_u32(r);
  s->ready_mask = hnet_lr_get_u32(r);
  s->ready_epoch = hnet_lr_get_u32(r);
  s->start_token = hnet_lr_get_u32(r);
  s->input_delay = hnet_lr_get_u32(r);
  s->rollback = hnet_lr_get_u32(r);
  s->prediction = hnet_lr_get_u32(r);
  s->variant = (int32_t)hnet_lr_get_u32(r);
  s->started = hnet_lr_get_u32(r);
  for (HNetLanRoomMember& m : s->members) {
    m.member_id = hnet_lr_get_u32(r);
    hnet_lr_get_str(r, m.name, sizeof m.name);
  }
  s->room_id = h->room_id;
  s->revision = h->revision;
}

int hnet_lr_ends_exactly(const hnet_lr_reader* r) { return r->ok && r->pos == r->len; }

void hnet_lr_put_join(hnet_lr_writer* w, const hnet_lr_join* j) {
  hnet_lr_put_str(w, j->game, sizeof j->game);
  hnet_lr_put_str(w, j->version, sizeof j->version);
  hnet_lr_put_str(w, j->password, sizeof j->password);
  hnet_lr_put_str(w, j->name, sizeof j->name);
  hnet_lr_put_u32(w, j->most_seats);
}

int hnet_lr_get_join(hnet_lr_reader* r, hnet_lr_join* j) {
  memset(j, 0, sizeof *j);
  hnet_lr_get_str(r, j->game, sizeof j->game);
  hnet_lr_get_str(r, j->version, sizeof j->version);
  hnet_lr_get_str(r, j->password, sizeof j->password);
  hnet_lr_get_str(r, j->name, sizeof j->name);
  j->most_seats = hnet_lr_get_u32(r);
  return hnet_lr_ends_exactly(r) ? 0 : -1;
}
