// A fake of the outside content converter. It checks the argument list the
// import gives it, that it holds no descriptor above 2, and then does what
// the control file "fake-converter.txt" beside it says, one "key=value" per
// line:
//   print=N         write N bytes ("0123456789" repeated) to standard output
//   pack=DIR        copy the files of DIR into --out
//   report=JSON     write JSON as --out/conversion-report.json
//   review=TEXT     write TEXT as --out/REVIEW.txt
//   exit=N          the exit code (0 by default)
//   answered=N      the exit code when --answers is given (default: exit)
//   hang=1          never end, after starting a child of its own that
//                   shares its process group
//   linger=1        end as told, leaving a child of its own behind
//   session=1       with hang or linger: that child starts a session of
//                   its own (setsid) before it sleeps
//   ready=FILE      with hang or linger: write that child's pid to FILE
//   link=NAME>TARGET  write --out/NAME as a symbolic link to TARGET
//   hardlink=NAME>FILE  write --out/NAME as a second name of FILE
//   hold=FILE       wait (at most a minute) until FILE exists before ending
// It writes what it saw into "fake-argv.txt" beside it: one argument per
// line, then "fds-clean" or "fds-open", then with --answers the size of
// the answers file as "answers-bytes=N"; the answers themselves go to
// "fake-answers.json" beside it.
#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {

bool onlyStandardDescriptors() {
  DIR* d = opendir("/proc/self/fd");
  if (!d) return false;
  bool clean = true;
  int own = dirfd(d);
  while (dirent* e = readdir(d)) {
    if (e->d_name[0] == '.') continue;
    int fd = atoi(e->d_name);
    if (fd > 2 && fd != own) clean = false;
  }
  closedir(d);
  return clean;
}

bool argumentsValid(int argc, char** argv) {
  if (argc != 10 && argc != 12) return false;
  const char* words[] = {"--stock", "--out", "--exporter", "--inspector"};
  for (int i = 0; i < 4; ++i)
    if (std::string(argv[2 + 2 * i]) != words[i]) return false;
  return argc == 10 || std::string(argv[10]) == "--answers";
}

}  // namespace

int main(int argc, char** argv) {
  const bool clean = onlyStandardDescriptors();
  const fs::path self = fs::read_symlink("/proc/self/exe").parent_path();
  {
    std::ofstream seen(self / "fake-argv.txt", std::ios::trunc);
    for (int i = 0; i < argc; ++i) seen << argv[i] << "\n";
    seen << (clean ? "fds-clean" : "fds-open") << "\n";
    std::error_code ec;
    if (argc == 12) {
      seen << "answers-bytes=" << fs::file_size(argv[11], ec) << "\n";
      fs::copy_file(argv[11], self / "fake-answers.json", fs::copy_options::overwrite_existing, ec);
    }
  }
  if (!clean || !argumentsValid(argc, argv)) return 9;

  std::map<std::string, std::string> control;
  std::ifstream in(self / "fake-converter.txt");
  for (std::string line; std::getline(in, line);) {
    size_t eq = line.find('=');
    if (eq != std::string::npos) control[line.substr(0, eq)] = line.substr(eq + 1);
  }
  const fs::path out = argv[5];
  fs::create_directories(out);
  if (control.count("print")) {
    std::string bytes;
    for (long i = 0, n = atol(control["print"].c_str()); i < n; ++i) bytes += char('0' + i % 10);
    fwrite(bytes.data(), 1, bytes.size(), stdout);
    fflush(stdout);
  }
  if (control.count("pack"))
    fs::copy(control["pack"], out, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  if (control.count("report")) std::ofstream(out / "conversion-report.json") << control["report"];
  if (control.count("review")) std::ofstream(out / "REVIEW.txt") << control["review"];
  for (const char* kind : {"link", "hardlink"}) {
    if (!control.count(kind)) continue;
    const std::string& v = control[kind];
    const size_t arrow = v.find('>');
    const fs::path name = out / v.substr(0, arrow), target = v.substr(arrow + 1);
    fs::create_directories(name.parent_path());
    if (std::string(kind) == "link")
      fs::create_symlink(target, name);
    else
      fs::create_hard_link(target, name);
  }
  const bool hang = control["hang"] == "1";
  if (hang || control["linger"] == "1") {
    // The child names itself once it is in place, and the converter goes
    // on only then, so the test sees the child it is meant to see.
    const std::string ready = control.count("ready") ? control["ready"] : (self / "fake-child.pid").string();
    pid_t helper = fork();
    if (helper == 0) {
      if (control["session"] == "1") setsid();
      {
        std::ofstream(ready + ".tmp") << getpid();
      }
      fs::rename(ready + ".tmp", ready);
      for (;;) pause();
    }
    for (int i = 0; i < 6000 && !fs::exists(ready); ++i) usleep(10000);
    if (hang)
      for (;;) pause();
  }
  if (control.count("hold"))
    for (int i = 0; i < 6000 && !fs::exists(control["hold"]); ++i) usleep(10000);
  std::string code = control.count("exit") ? control["exit"] : "0";
  if (argc == 12 && control.count("answered")) code = control["answered"];
  return atoi(code.c_str());
}
