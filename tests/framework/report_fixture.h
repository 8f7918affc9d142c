// Helpers for the crash-report and writer tests: a scratch folder per test
// (tests/common/temp_dir.h) and member names of a report read back with
// RapidJSON.
#pragma once
#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/common/temp_dir.h"

struct TempDirTest : ::testing::Test {
  std::unique_ptr<TempDir> tmp;
  std::filesystem::path dir;
  void SetUp() override {
    tmp = std::make_unique<TempDir>();
    dir = tmp->path;
  }
  void TearDown() override { tmp.reset(); }
  std::string path(const char* name) const { return tmp->file(name); }
};

// Member names of a parsed object, in file order.
inline std::vector<std::string> member_names(const rapidjson::Value& v) {
  std::vector<std::string> names;
  for (auto it = v.MemberBegin(); it != v.MemberEnd(); ++it) names.push_back(it->name.GetString());
  return names;
}
