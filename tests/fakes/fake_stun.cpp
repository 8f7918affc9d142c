// Fake STUN responder: binding answers built by hand, FINGERPRINT
// included so that strict clients (the ICE library) take them too.
#include "tests/fakes/fake_stun.h"

#include <cstring>

#include "net/online/stun.h"

// Builds STUN binding responses byte by byte and serves them from a background thread over a
// loopback UDP socket. fake_stun_start binds the socket, records its port and launches the serve
// loop. For each binding request that loop picks a mode from the script, has fake_stun_answer
// write the packet and sends it back to the sender. The stop flag and request counter are atomic,
// but the script and mapped address are plain fields the thread reads without a lock, so set them
// before requests arrive.
static void wr16(uint8_t* p, uint16_t v) {
  p[0] = (uint8_t)(v >> 8);
  p[1] = (uint8_t)v;
}
static void wr32(uint8_t* p, uint32_t v) {
  wr16(p, (uint16_t)(v >> 16));
  wr16(p + 2, (uint16_t)v);
}

static uint32_t crc32_of(const uint8_t* p, size_t n) {
  uint32_t c = 0xFFFFFFFFu;
  for (size_t i = 0; i < n; i++) {
    c ^= p[i];
    // Subtracting the low bit from zero gives all ones or zero, so the polynomial is applied
    // without a branch.
    for (int k = 0; k < 8; k++) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
  }
  return ~c;
}

static size_t put_address(uint8_t* p, uint16_t type, uint32_t addr, uint16_t port, int xored) {
  wr16(p, type);
  wr16(p + 2, 8);
  p[4] = 0;
  p[5] = 1;
  wr16(p + 6, xored ? (uint16_t)(port ^ (HNET_STUN_COOKIE >> 16)) : port);
  wr32(p + 8, xored ? addr ^ HNET_STUN_COOKIE : addr);
  return 12;
}

// The longest answer is 20 header bytes, two 12-byte addresses and the 8-byte fingerprint: 52
// bytes.
int fake_stun_answer(FakeStunMode mode, const uint8_t txid[12], uint32_t addr, uint16_t port, uint32_t mapped_addr,
                     uint16_t mapped_port, uint8_t* out) {
  wr16(out, 0x0101);
  wr32(out + 4, HNET_STUN_COOKIE);
  memcpy(out + 8, txid, 12);
  if (mode == FAKE_STUN_OTHER_TXID_ONLY) out[8] ^= 0x5A;
  size_t n = 20;
  // Relies on the enum order: a mode added after FAKE_STUN_PORT0 also gets the MAPPED-ADDRESS.
  if (mode == FAKE_STUN_XOR_AND_MAPPED || mode >= FAKE_STUN_PORT0)
    n += put_address(out + n, 0x0001, mapped_addr, mapped_port, 0);
  uint32_t xa = addr;
  uint16_t xp = port;
  if (mode == FAKE_STUN_PORT0) xp = 0;
  if (mode == FAKE_STUN_OCTET0) xa &= 0x00FFFFFFu;
  if (mode == FAKE_STUN_OCTET224) xa = (xa & 0x00FFFFFFu) | 0xE0000000u;
  n += put_address(out + n, 0x0020, xa, xp, 1);
  // Must be final before the CRC is taken, since the CRC covers the header; one address gives 32 -
  // 20 + 8 = 20.
  wr16(out + 2, (uint16_t)(n - 20 + 8));  // the fingerprint counts
  wr16(out + n, 0x8028);
  wr16(out + n + 2, 4);
  wr32(out + n + 4, crc32_of(out, n) ^ 0x5354554Eu);
  n += 8;
  // Patched after the CRC, so a 40-byte packet claims 18 instead of 20 and its fingerprint no
  // longer matches either.
  if (mode == FAKE_STUN_BAD_LENGTH) wr16(out + 2, (uint16_t)(n - 20 - 2));
  return (int)n;
}

static void fake_stun_serve(FakeStun* f) {
  while (!f->stop.load()) {
    // The bounded wait lets the loop look at stop again when no packet comes.
    if (hnet_os_poll_recv(f->sock, 20) <= 0) continue;
    uint8_t req[1500];
    hnet_sockaddr_in from;
    int32_t would_block = 0;
    int n = hnet_os_recvfrom(f->sock, req, (int32_t)sizeof req, &from, &would_block);
    if (n < 20 || req[0] != 0 || req[1] != 1) continue;
    int index = f->requests.fetch_add(1);
    // With a script of two, the third request has index 2 and reuses script[1].
    FakeStunMode mode = f->script_len ? f->script[index < f->script_len ? index : f->script_len - 1] : FAKE_STUN_XOR;
    if (mode == FAKE_STUN_SILENT) continue;
    uint8_t out[128];
    uint32_t addr = hnet_sockaddr_addr(&from);
    uint16_t port = hnet_sockaddr_port(&from);
    if (mode == FAKE_STUN_OTHER_TXID) {
      int len = fake_stun_answer(FAKE_STUN_OTHER_TXID_ONLY, req + 8, addr, port, 0, 0, out);
      hnet_os_sendto(f->sock, out, len, &from);
      mode = FAKE_STUN_XOR;
    }
    int len = fake_stun_answer(mode, req + 8, addr, port, f->mapped_addr, f->mapped_port, out);
    hnet_os_sendto(f->sock, out, len, &from);
  }
}

void fake_stun_script(FakeStun* f, const FakeStunMode* modes, int count) {
  f->script_len = count < 8 ? count : 8;
  for (int i = 0; i < f->script_len; i++) f->script[i] = modes[i];
}

int fake_stun_start(FakeStun* f) {
  hnet_os_startup();
  f->requests = 0;
  f->stop = 0;
  f->sock = hnet_os_socket_create_dgram();
  if (!hnet_os_socket_valid(f->sock)) return -1;
  hnet_sockaddr_in a = hnet_sockaddr_make(0x7F000001u, 0);
  PlatformSockAddrIn bound;
  if (hnet_os_bind(f->sock, &a) != 0 || platform_socket_local_addr(f->sock, &bound) != 0) {
    hnet_os_socket_destroy(&f->sock);
    return -1;
  }
  f->port = hnet_sockaddr_port(&bound);
  f->thread = std::thread(fake_stun_serve, f);
  return 0;
}

// Safe to call again, and on a fake that never started.
void fake_stun_stop(FakeStun* f) {
  f->stop = 1;
  // Join before the socket goes away, because the thread still polls it.
  if (f->thread.joinable()) f->thread.join();
  hnet_os_socket_destroy(&f->sock);
}

FakeStun::~FakeStun() { fake_stun_stop(this); }
