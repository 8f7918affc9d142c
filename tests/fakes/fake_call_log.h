// The call record the programmable launcher fakes share: every call of a
// table slot is kept with the slot's index, its name and its arguments as
// text (numbers in decimal, texts as they are, other pointers as "ptr" or
// "null"), so a test can ask what was called, how often and with what.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct FakeCall {
  int slot;
  std::string name;
  std::vector<std::string> args;
};

struct FakeCallLog {
  std::vector<FakeCall> calls;

  void add(int slot, const char* name, std::vector<std::string> args) { calls.push_back({slot, name, std::move(args)}); }
  int count(const std::string& name) const {
    int n = 0;
    for (const FakeCall& c : calls) n += c.name == name;
    return n;
  }
  // The last call of that slot, or null.
  const FakeCall* last(const std::string& name) const {
    for (auto it = calls.rbegin(); it != calls.rend(); ++it)
      if (it->name == name) return &*it;
    return nullptr;
  }
  void clear() { calls.clear(); }
};

inline std::string fake_arg(int v) { return std::to_string(v); }
inline std::string fake_arg(unsigned v) { return std::to_string(v); }
inline std::string fake_arg(const char* s) { return s ? s : "null"; }
inline std::string fake_arg(char* s) { return s ? "buf" : "null"; }  // an out buffer
template <typename T>
std::string fake_arg(T* p) {
  return p ? "ptr" : "null";
}
