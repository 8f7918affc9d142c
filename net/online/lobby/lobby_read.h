// Member readers over a parsed lobby message (RapidJSON): texts cut to
// their field on a character boundary, integers as the flat reader would
// take them. Only the lobby client's own sources include this.
#pragma once
#include <rapidjson/document.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "base/utf8.h"

// Text member cut to at most size - 1 bytes, never inside a character (a
// name cut in its last letter would end in a byte that shows as garbage and
// fails every later UTF-8 check); empty when missing or not a text.
inline void lobby_read_str(const rapidjson::Value& obj, const char* key, char* out, size_t size) {
  if (!size) return;
  out[0] = 0;
  if (!obj.IsObject()) return;
  auto it = obj.FindMember(key);
  if (it == obj.MemberEnd() || !it->value.IsString()) return;
  utf8_copy_text(out, size, std::string_view(it->value.GetString(), it->value.GetStringLength()));
}

// Integer member; the default when missing, 0 when it is not a number,
// saturated to 32 bits.
inline int lobby_read_int(const rapidjson::Value& obj, const char* key, int def) {
  if (!obj.IsObject()) return def;
  auto it = obj.FindMember(key);
  if (it == obj.MemberEnd()) return def;
  const rapidjson::Value& v = it->value;
  if (v.IsInt()) return v.GetInt();
  if (v.IsInt64()) return v.GetInt64() < 0 ? INT32_MIN : INT32_MAX;
  if (v.IsUint64()) return INT32_MAX;
  if (v.IsDouble()) {
    double d = v.GetDouble();
    return d >= 2147483647.0 ? INT32_MAX : d <= -2147483648.0 ? INT32_MIN : (int)d;
  }
  return 0;
}

// A 32-bit word member (the match's session id): taken exactly as the
// server sends it, 0 to 4294967295, a negative int32 as its bit pattern; the
// default when missing, 0 when it is not a whole number in that range.
inline int32_t lobby_read_word(const rapidjson::Value& obj, const char* key, int32_t def) {
  if (!obj.IsObject()) return def;
  auto it = obj.FindMember(key);
  if (it == obj.MemberEnd()) return def;
  const rapidjson::Value& v = it->value;
  if (v.IsUint()) return (int32_t)v.GetUint();
  if (v.IsInt()) return v.GetInt();
  return 0;
}

// Boolean member; the default when missing or not a boolean.
inline int lobby_read_bool(const rapidjson::Value& obj, const char* key, int def) {
  if (!obj.IsObject()) return def;
  auto it = obj.FindMember(key);
  if (it == obj.MemberEnd()) return def;
  return it->value.IsTrue() ? 1 : it->value.IsFalse() ? 0 : def;
}

struct HNetModPackage;
// Package rows of the object's own array member (0-16 kept; net/online/lobby/lobby_caps.cpp).
int lobby_read_pkg_rows(const rapidjson::Value& obj, const char* key, HNetModPackage* rows);
