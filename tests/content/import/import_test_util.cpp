// Shared helpers of the content import tests (see the header).
#include "import_test_util.h"

#include <algorithm>
#include <fstream>

namespace cit {

std::string refusal(const std::function<void()>& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "ok";
}

std::string numbered(const char* prefix, int n) {
  std::string s = prefix;
  s += std::to_string(n);
  return s;
}

void install_fake_converter(const fs::path& program) {
  fs::create_directories(program);
  fs::copy_file(SORVEX_FAKE_CONVERTER, program / "SorvexConvertContent", fs::copy_options::overwrite_existing);
  control_fake(program, {});
}

void control_fake(const fs::path& program, const std::vector<std::string>& lines) {
  std::ofstream out(program / "fake-converter.txt", std::ios::trunc);
  for (const std::string& l : lines) out << l << "\n";
  fs::remove(program / "fake-argv.txt");
}

std::vector<std::string> fake_saw(const fs::path& program) {
  std::vector<std::string> lines;
  std::ifstream in(program / "fake-argv.txt");
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

std::vector<std::string> tree(const fs::path& root) {
  std::vector<std::string> out;
  if (!fs::exists(root)) return out;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    std::string rel = it->path().lexically_relative(root).generic_string();
    out.push_back(it->is_directory() ? rel + "/" : rel + " " + std::to_string(it->file_size()));
  }
  std::sort(out.begin(), out.end());
  return out;
}

void ImportTest::SetUp() {
  dpt::TempDirTest::SetUp();
  mods = dir / "mods";
  program = dir / "program";
  stock = dir / "stock.sfc";
  tmp = dir / "tmp";
  fs::create_directories(tmp);
  install_fake_converter(program);
  dpt::write_file(stock, std::string(2048, '\x11'));
  tmpdir_ = std::make_unique<cpt::ScopedEnv>("TMPDIR", tmp.c_str());
}

void ImportTest::TearDown() {
  tmpdir_.reset();
  dpt::TempDirTest::TearDown();
}

}  // namespace cit
