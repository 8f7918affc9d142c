// A mod operations table of our own for the adapter tests: the local mod
// set, the host's plan rows, the installed ids and what the comparison and
// the apply answer are all chosen by the test, and every allow list and
// applied plan is recorded. One table at a time (g_fake_mods).
#pragma once
#include <cstdio>
#include <string>
#include <vector>

#include "nethost/host/halcyn_netplay_mods.h"

namespace hnh_test {

struct FakeMods {
  std::string set = "(none)\n";
  std::vector<HNetModPackage> plan;
  std::vector<std::string> installed;  // ids
  int differs = 0;
  int apply_result = 0;
  std::vector<std::string> applied;
  std::vector<std::string> compared;  // the plan texts the comparison was asked about
  std::vector<std::string> allow;
};
inline FakeMods* g_fake_mods;

inline int fake_op_plan_rows(void*, HNetModPackage* rows, int max) {
  int n = 0;
  for (const HNetModPackage& p : g_fake_mods->plan)
    if (n < max) rows[n++] = p;
  return n;
}
inline int fake_op_mod_set(void*, char* out, int size) {
  snprintf(out, (size_t)size, "%s", g_fake_mods->set.c_str());
  return (int)g_fake_mods->set.size();
}
inline void fake_op_allow(void*, const char* text) { g_fake_mods->allow.push_back(text ? text : "(null)"); }
inline int fake_op_differs(void*, const char* plan, char* reason, int size) {
  g_fake_mods->compared.push_back(plan);
  if (g_fake_mods->differs) snprintf(reason, (size_t)size, "different");
  return g_fake_mods->differs;
}
inline int fake_op_apply(void*, const char* plan, char* reason, int size) {
  g_fake_mods->applied.push_back(plan);
  if (g_fake_mods->apply_result) snprintf(reason, (size_t)size, "locked");
  return g_fake_mods->apply_result;
}
inline int fake_op_installed(void*, const char* id, const char*, char*, int) {
  for (const std::string& i : g_fake_mods->installed)
    if (i == id) return 1;
  return 0;
}
inline int fake_op_install(const uint8_t*, uint32_t, const char*, char*, size_t, char*, size_t, char*, size_t, void*) {
  return 0;
}

inline HalcynNetplayModOps fake_mod_ops() {
  HalcynNetplayModOps o = {};
  o.plan_rows = fake_op_plan_rows;
  o.mod_set_text = fake_op_mod_set;
  o.set_allow_list = fake_op_allow;
  o.plan_differs = fake_op_differs;
  o.apply_plan = fake_op_apply;
  o.package_installed = fake_op_installed;
  o.transfer_install = fake_op_install;
  return o;
}

inline HNetModPackage mod_package(const char* id, const char* ver) {
  HNetModPackage p = {};
  snprintf(p.id, sizeof p.id, "%s", id);
  snprintf(p.ver, sizeof p.ver, "%s", ver);
  return p;
}

}  // namespace hnh_test
