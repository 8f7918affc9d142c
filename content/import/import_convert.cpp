// The outside converter run: patches and ROM hacks become course packs by a
// separate program, started here with its argument list, its output in a
// log, and its exit code and report files turned into success, a request
// for review (SorvexContentNeedsInput) or one failure message naming the
// folder where the log and reports were kept.
#include <cstdlib>
#include <string>
#include <vector>

#include "content/data_pack.h"
#include "content/import/import.h"
#include "content/import/import_internal.h"
#include "platform/process.h"

namespace sorvex::content_import {

namespace {

const char kConverter[] = "SorvexConvertContent";
const char kExporter[] = "SorvexExportCourses";
const char kInspector[] = "SorvexInspectPacks";
const uint64_t kLogLimit = 1048576;
const size_t kLogExcerpt = 400;

// What the converter wrote is looked at without following links: a report
// that points elsewhere is not one.
bool ownFile(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(fs::symlink_status(path, ec));
}

void copyIfFile(const fs::path& from, const fs::path& to) {
  if (ownFile(from)) fs::copy_file(from, to);  // fails when the target exists
}

// The message of a failed run, after copying its log and reports.
std::string failure(int code, bool timed_out, const fs::path& out, const fs::path& reports, const fs::path& log) {
  std::string message = code == 2 ? "This course format could not be converted. No courses were installed."
                                  : "The patch could not be converted. No courses were installed.";
  if (timed_out)
    message = "The conversion tool timed out after " + std::to_string(convertTimeoutMs() / 1000) +
              " s and was stopped. No courses were installed.";
  fs::create_directories(reports);
  copyIfFile(log, reports / "conversion.log");
  const fs::path report = out / "conversion-report.json";
  if (ownFile(report)) {
    rapidjson::Document doc = json(report);
    for (const char* member : {"message", "reason"}) {
      auto it = doc.FindMember(member);
      if (it != doc.MemberEnd() && it->value.IsString())
        message.append("\n").append(it->value.GetString(), it->value.GetStringLength());
    }
    copyIfFile(report, reports / "conversion-report.json");
    copyIfFile(out / "REVIEW.txt", reports / "REVIEW.txt");
  } else if (ownFile(log)) {
    message.append("\n").append(sneshalcyn::data_pack::read(log, kLogLimit).substr(0, kLogExcerpt));
  }
  return message + "\nDetails: " + reports.string();
}

}  // namespace

uint32_t convertTimeoutMs() {
  static const uint32_t limit = [] {
    const char* text = getenv("SORVEX_TEST_CONVERT_TIMEOUT_MS");
    const long ms = text ? atol(text) : 0;
    return ms > 0 && ms < 600000 ? uint32_t(ms) : 600000u;
  }();
  return limit;
}

void convert(const fs::path& input, const fs::path& stock, const fs::path& programFolder, const fs::path& out,
             const fs::path& reports, const fs::path& answers) {
  const fs::path converter = programFolder / kConverter;
  need(fs::is_regular_file(converter),
       "Patch conversion tools are not installed in this build.");
  need(!stock.empty() && fs::is_regular_file(stock),
       "Select your original Sorvex game file on the main page first, then import the patch.");

  std::vector<std::string> args = {converter.string(), input.string(),
                                   "--stock", stock.string(),
                                   "--out", out.string(),
                                   "--exporter", (programFolder / kExporter).string(),
                                   "--inspector", (programFolder / kInspector).string()};
  if (!answers.empty()) {
    args.push_back("--answers");
    args.push_back(answers.string());
  }
  std::vector<const char*> argv;
  for (const std::string& a : args) argv.push_back(a.c_str());
  argv.push_back(nullptr);

  const fs::path log = out.parent_path() / "conversion.log";
  PlatformProcessResult run{};
  // The cancel is read at every poll, so a long conversion stops at once.
  auto cancelled = [](void*) { return progressCancelled(); };
  int status = platform_process_run(converter.c_str(), argv.data(), programFolder.c_str(), log.c_str(),
                                    convertTimeoutMs(), &run, cancelled, nullptr);
  need(status != PLATFORM_PROCESS_NO_LOG, "Cannot create conversion log.");
  need(status != PLATFORM_PROCESS_NO_START, "Cannot start the conversion tool.");
  if (run.stopped) throw SorvexContentCancelled();
  if (run.exit_code == 0 && !run.timed_out) return;

  std::string message = failure(run.exit_code, run.timed_out, out, reports, log);
  const fs::path copy = reports / "conversion-report.json";
  if (!run.timed_out && run.exit_code == 3 && fs::is_regular_file(copy))
    throw SorvexContentNeedsInput("Review the detected courses before importing.", copy);
  throw std::runtime_error(message);
}

std::wstring quote(const std::wstring& argument) {
  std::wstring out = L"\"";
  size_t slashes = 0;
  for (wchar_t c : argument) {
    if (c == L'\\') {
      ++slashes;
      continue;
    }
    if (c == L'"') {
      out.append(slashes * 2 + 1, L'\\');
    } else {
      out.append(slashes, L'\\');
    }
    out += c;
    slashes = 0;
  }
  out.append(slashes * 2, L'\\');
  return out + L"\"";
}

}  // namespace sorvex::content_import
