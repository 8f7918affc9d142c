// Helpers for the crash-report tests: a temporary folder to work in, and
// reading a JSON report back with RapidJSON.
#pragma once
#include <gtest/gtest.h>
#include <rapidjson/document.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

inline std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// A fresh folder under the test temp directory, removed with the fixture.
struct TempDirTest : ::testing::Test {
  std::filesystem::path dir;
  void SetUp() override {
    dir = std::filesystem::temp_directory_path() /
          ("sorvex_fw_" + std::to_string(getpid()) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  std::string path(const char* name) const { return (dir / name).string(); }
};

// Member names of a parsed object, in file order.
inline std::vector<std::string> member_names(const rapidjson::Value& v) {
  std::vector<std::string> names;
  for (auto it = v.MemberBegin(); it != v.MemberEnd(); ++it) names.push_back(it->name.GetString());
  return names;
}
