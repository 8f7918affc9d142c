// Starting corpora for the targets over what players and peers hand the
// program, written by the program's own writers where it has one:
// <dir>/savestate/ slot files (enveloped, the older plain form, a guarded
// game's), <dir>/cartridge/ images (bare, copier-headered, HiROM),
// <dir>/keybinds/ the game's and the launcher's default files and a
// hand-edited one, <dir>/ini_lines/ settings files, <dir>/datagram/ peer
// datagrams, <dir>/ws_frames/ and <dir>/lobby_reader/ the lobby server's
// frames, reply and messages, <dir>/router_texts/ a router's answers,
// <dir>/lan_packets/ room packets, an announcement and room files,
// <dir>/versus_image/ edit lists, <dir>/native_ui/ a cartridge image.
#include "fuzz/seeds_players.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "framework/keybinds.h"
#include "fuzz/fuzz_snapshot.h"
#include "launcher/binds/keybinds.h"
#include "net/online/ws.h"
#include "net/proto.h"
#include "nethost/lan/lan_beacon.h"
#include "nethost/lan/lan_room_file.h"
#include "nethost/lan/lan_room_proto.h"
#include "runtime/rtl_snapshot.h"

namespace {

using Bytes = std::vector<uint8_t>;

void put(const std::string& path, const Bytes& bytes) {
  if (FILE* f = fopen(path.c_str(), "wb")) {
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
  }
}
void put_text(const std::string& path, const std::string& text) { put(path, Bytes(text.begin(), text.end())); }

Bytes get(const std::string& path) {
  Bytes out;
  if (FILE* f = fopen(path.c_str(), "rb")) {
    uint8_t buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
    fclose(f);
  }
  return out;
}

Bytes framed(uint8_t first, const Bytes& rest) {
  Bytes out = {first};
  out.insert(out.end(), rest.begin(), rest.end());
  return out;
}

std::string sub(const std::string& dir, const char* name) {
  const std::string d = dir + "/" + name;
  mkdir(d.c_str(), 0755);
  return d;
}

// Slot files as RtlSaveSnapshot writes them, each behind the target's byte
// that picks the game record.
bool savestate_seeds(const std::string& dir, const std::string& scratch) {
  const std::string d = sub(dir, "savestate"), file = scratch + "/slot.sav";
  if (!fuzz_snapshot_console()) return false;
  for (bool guarded : {false, true}) {
    fuzz_snapshot_game(guarded);
    if (!RtlSaveSnapshot(file.c_str())) return false;
    put(d + (guarded ? "/guarded.sav" : "/slot.sav"), framed(guarded ? 1 : 0, get(file)));
  }
  fuzz_snapshot_game(false);
  put(d + "/older-plain.sav", framed(0, fuzz_snapshot_bytes()));
  return true;
}

// A LoROM image of `size` bytes (or a HiROM one) as a dump gives it: the
// internal header with its checksum, a reset vector onto SEI.
Bytes cartridge(size_t size, bool hirom) {
  Bytes image(size);
  for (size_t i = 0; i < size; i++) image[i] = static_cast<uint8_t>(i * 13 + (i >> 9));
  const size_t h = hirom ? 0xFFC0 : 0x7FC0, code = hirom ? 0x8000 : 0x0000;
  memcpy(&image[h], "SEED CARTRIDGE       ", 21);
  image[h + 0x15] = hirom ? 0x21 : 0x20;
  image[h + 0x16] = 0x02;  // ROM, RAM and battery
  image[h + 0x17] = static_cast<uint8_t>(hirom ? 0x06 : 0x09);
  image[h + 0x18] = 0x03;  // 8 KiB of save RAM
  image[h + 0x19] = 0x01;
  image[h + 0x1A] = 0x01;
  image[h + 0x1B] = 0x00;
  image[h + 0x1C] = image[h + 0x1D] = 0xFF;
  image[h + 0x1E] = image[h + 0x1F] = 0x00;
  image[h + 0x3C] = 0x00;
  image[h + 0x3D] = 0x80;
  const uint8_t reset[] = {0x78, 0x18, 0xFB, 0x80, 0xFE};  // SEI CLC XCE; BRA *
  memcpy(&image[code], reset, sizeof reset);
  uint16_t sum = 0;
  for (uint8_t b : image) sum = static_cast<uint16_t>(sum + b);
  image[h + 0x1C] = static_cast<uint8_t>(~sum), image[h + 0x1D] = static_cast<uint8_t>(~sum >> 8);
  image[h + 0x1E] = static_cast<uint8_t>(sum), image[h + 0x1F] = static_cast<uint8_t>(sum >> 8);
  return image;
}

void cartridge_seeds(const std::string& dir) {
  const std::string d = sub(dir, "cartridge");
  const Bytes bare = cartridge(0x80000, false);
  put(d + "/bare.sfc", bare);
  Bytes copier(512, 0);
  copier.insert(copier.end(), bare.begin(), bare.end());
  put(d + "/copier.smc", copier);
  put(d + "/hirom.sfc", cartridge(0x10000, true));
  // The HUD decoder reads the cartridge over the whole bus: the same image,
  // behind its reader-flags byte.
  put(sub(dir, "native_ui") + "/hirom.sfc", framed(0, cartridge(0x10000, true)));
}

// The default files the game and the launcher write where none is, and one
// a user edited (a BOM, CRLF, comments, doubled sections and keys, other
// players, spellings and the newer media names).
void keybinds_seeds(const std::string& dir, const std::string& scratch) {
  const std::string d = sub(dir, "keybinds"), ini = sub(dir, "ini_lines");
  const std::string game = scratch + "/game", launcher = scratch + "/launcher";
  mkdir(game.c_str(), 0755);
  mkdir(launcher.c_str(), 0755);
  keybinds_init((game + "/program").c_str());
  halcynui_keybinds_init((launcher + "/program").c_str());
  put(d + "/game-default.ini", get(game + "/keybinds.ini"));
  put(d + "/launcher-default.ini", get(launcher + "/keybinds.ini"));
  put(ini + "/keybinds.ini", get(game + "/keybinds.ini"));
  put_text(d + "/edited.ini",
           "\xEF\xBB\xBF# mine\r\n[player1]\r\na = Left Shift ; was X\r\n; b = Z\r\nA = Q\r\nstart = enter\r\n"
           "[player3]\r\nup = Keypad 8\r\nselect = MediaPlay\r\n[player1]\r\nb = MediaTrackNext\r\n"
           "[player2]\r\nl2 = Mouse Left\r\nr = None\r\n[player9]\r\na = A\r\n");
  put_text(ini + "/config.ini",
           "\xEF\xBB\xBF; settings\r\n[General]\r\nSkipLauncher = true ; comment\r\n[Sound]\r\nVolume = 40\r\n"
           "[Rewind]\r\nEnabled = false\r\nDepth = 120\r\n[GamepadMap]\r\nDeadzone=40\r\n[General]\r\nShader = x\r\n"
           "[unterminated\r\nkey without value\r\n=value without key\r\n");
}

// Peer datagrams from the encoders the session sends with.
void datagram_seeds(const std::string& dir) {
  const std::string d = sub(dir, "datagram");
  uint8_t buf[HNET_MAX_DATAGRAM];
  int n = hnet_proto_encode_hello(buf, sizeof buf, HNET_PROTO_MAGIC, 0x5EED, 1, 2, 3);
  if (n > 0) put(d + "/hello", Bytes(buf, buf + n));
  hnet_msg_input_row rows[3] = {};
  for (int i = 0; i < 3; i++) {
    rows[i].tick = 100u + static_cast<uint32_t>(i);
    rows[i].length = 4;
    rows[i].data[0] = static_cast<uint8_t>(i);
  }
  n = hnet_proto_encode_input(buf, sizeof buf, HNET_PROTO_MAGIC, 0x5EED, 1, 0, 99, rows, 3);
  if (n > 0) put(d + "/input", Bytes(buf, buf + n));
  n = hnet_proto_encode_bye(buf, sizeof buf, HNET_PROTO_MAGIC, 0x5EED, 0);
  if (n > 0) put(d + "/bye", Bytes(buf, buf + n));
}

// The lobby server's frames as the program's frame writer makes them, the
// upgrade reply to the target's key, and the messages alone.
void lobby_seeds(const std::string& dir) {
  const std::string ws = sub(dir, "ws_frames"), lobby = sub(dir, "lobby_reader");
  const char* messages[] = {
      "{\"op\":\"welcome\",\"player_id\":\"p-1\"}",
      "{\"op\":\"lobby_list\",\"lobbies\":[{\"lobby_id\":\"l-1\",\"name\":\"Room\",\"players\":1,\"max_players\":2}]}",
      "{\"op\":\"chat\",\"type\":1,\"flag\":0,\"text\":\"hi \\u00e9\",\"from_player_id\":\"p-2\"}",
      "{\"op\":\"error\",\"code\":\"full\",\"detail\":\"the room is full\",\"retry_secs\":5}",
  };
  Bytes stream;
  uint8_t frame[HNET_WS_RX_SIZE];
  int k = 0;
  for (const char* m : messages) {
    const int n = hnet_ws_frame_text(m, 0, frame, sizeof frame);
    if (n > 0) stream.insert(stream.end(), frame, frame + n);
    put_text(lobby + "/message" + std::to_string(k++) + ".json", m);
  }
  const int close = hnet_ws_frame_close(1000, 0, frame, sizeof frame);
  Bytes with_close = stream;
  if (close > 0) with_close.insert(with_close.end(), frame, frame + close);
  put(ws + "/whole", framed(63, with_close));
  put(ws + "/byte-by-byte", framed(0, stream));
  put(lobby + "/frames", stream);
  char accept[29];
  if (hnet_ws_accept_key("dGhlIHNhbXBsZSBub25jZQ==", accept) == 0)
    put_text(lobby + "/reply", std::string("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: "
                                           "Upgrade\r\nSec-WebSocket-Accept: ") + accept + "\r\n\r\n");
}

// What a home router answers the port opener: the discovery answer, its
// device description, a SOAP answer and a chunked body.
void router_seeds(const std::string& dir) {
  const std::string d = sub(dir, "router_texts");
  put_text(d + "/ssdp",
           "HTTP/1.1 200 OK\r\nCACHE-CONTROL: max-age=120\r\nST: urn:schemas-upnp-org:device:InternetGatewayDevice:1\r\n"
           "USN: uuid:1::urn:schemas-upnp-org:device:InternetGatewayDevice:1\r\n"
           "LOCATION: http://192.168.1.1:5000/igd/desc.xml\r\n\r\n");
  put_text(d + "/description.xml",
           "<?xml version=\"1.0\"?><root><device><deviceList><device><deviceList><device><serviceList><service>"
           "<serviceType>urn:schemas-upnp-org:service:WANIPConnection:1</serviceType>"
           "<controlURL>/ctl/IPConn</controlURL></service></serviceList></device></deviceList></device>"
           "</deviceList></device></root>");
  put_text(d + "/soap.xml",
           "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Length: 200\r\n\r\n<?xml version=\"1.0\"?>"
           "<s:Envelope><s:Body><u:GetExternalIPAddressResponse><NewExternalIPAddress>203.0.113.7"
           "</NewExternalIPAddress></u:GetExternalIPAddressResponse></s:Body></s:Envelope>");
  put_text(d + "/chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\n<root\r\n2\r\n/>\r\n0\r\n\r\n");
}

// Room packets, the announcement and the four-seat room file as the LAN
// room writes them.
void lan_seeds(const std::string& dir, const std::string& scratch) {
  const std::string d = sub(dir, "lan_packets");
  uint8_t buf[HNET_LR_BUFFER_SIZE];
  hnet_lr_header h = {LR_JOIN, 7, 0, 1, 0, 0};
  hnet_lr_writer w;
  hnet_lr_begin(&w, buf, &h);
  hnet_lr_join j = {};
  snprintf(j.game, sizeof j.game, "sorvex");
  snprintf(j.version, sizeof j.version, "1.0");
  snprintf(j.name, sizeof j.name, "Guest");
  j.most_seats = 4;
  hnet_lr_put_join(&w, &j);
  int n = hnet_lr_finish(&w);
  if (n > 0) put(d + "/join", Bytes(buf, buf + n));
  h = {LR_CHAT_SEND, 7, 2, 2, 3, 0};
  hnet_lr_begin(&w, buf, &h);
  hnet_lr_put_u32(&w, 1);
  hnet_lr_put_str(&w, "good race", 256);
  n = hnet_lr_finish(&w);
  if (n > 0) put(d + "/chat", Bytes(buf, buf + n));
  HNetLanBeaconRoom room = {};
  snprintf(room.key, sizeof room.key, "k-1");
  snprintf(room.endpoint, sizeof room.endpoint, "192.168.1.20:7000");
  snprintf(room.game, sizeof room.game, "sorvex");
  snprintf(room.version, sizeof room.version, "1.0");
  snprintf(room.room_name, sizeof room.room_name, "Room");
  room.players = 1;
  room.max_players = 2;
  char text[1024];
  n = hnet_lan_beacon_format_announce(&room, text, sizeof text);
  if (n > 0) put_text(d + "/announce", std::string(text, static_cast<size_t>(n)));
  const std::string file = scratch + "/room4.txt";
  if (hnet_lan_room4_write(file.c_str(), "192.168.1.20:7000", "sorvex", "1.0", "Room", 1, 4, 0) == 0)
    put(d + "/room4.txt", get(file));
}

// Edit lists over the target's own image: none, an edit with the check
// value fixed, a cut.
void versus_seeds(const std::string& dir) {
  const std::string d = sub(dir, "versus_image");
  put(d + "/as-saved", {0, 0, 0, 0});
  put(d + "/edited", {2, 0, 0, 0, 0x40, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x80});
  put(d + "/cut", {1, 0x40, 0x00, 0x00});
}

}  // namespace

bool seeds_players_write(const std::string& dir) {
  const std::string scratch = "/tmp/sorvex-fuzz-" + std::to_string(getpid()) + "-seeds";
  mkdir(scratch.c_str(), 0700);
  const bool ok = savestate_seeds(dir, scratch);
  cartridge_seeds(dir);
  keybinds_seeds(dir, scratch);
  datagram_seeds(dir);
  lobby_seeds(dir);
  router_seeds(dir);
  lan_seeds(dir, scratch);
  versus_seeds(dir);
  std::error_code ec;
  std::filesystem::remove_all(scratch, ec);
  return ok;
}
