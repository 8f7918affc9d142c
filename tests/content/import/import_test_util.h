// Helpers of the content import tests: a program folder holding the fake
// converter under the converter's name, its control file and what it saw,
// the tree listing that proves a failed import changed nothing, and the
// fixture with an import's folders.
#pragma once
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/content/course_pack_util.h"
#include "tests/content/data_pack_test_util.h"

namespace cit {

namespace fs = std::filesystem;

// The text of what f throws, or "ok".
std::string refusal(const std::function<void()>& f);
// prefix followed by the decimal n.
std::string numbered(const char* prefix, int n);

// program/SorvexConvertContent (the fake), with an empty control file.
void install_fake_converter(const fs::path& program);
// Replaces the fake's control file with these "key=value" lines.
void control_fake(const fs::path& program, const std::vector<std::string>& lines);
// The lines the fake wrote on its last run (its arguments, then the
// descriptor verdict); empty when it did not run.
std::vector<std::string> fake_saw(const fs::path& program);

// Every path below root with its size (folders marked), sorted.
std::vector<std::string> tree(const fs::path& root);

// The folders of an import: mods (not created), program with the fake
// converter, a stock ROM, and tmp as TMPDIR while the test runs.
class ImportTest : public dpt::TempDirTest {
 protected:
  fs::path mods, program, stock, tmp;
  void SetUp() override;
  void TearDown() override;

 private:
  std::unique_ptr<cpt::ScopedEnv> tmpdir_;
};

}  // namespace cit
