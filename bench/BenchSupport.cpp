/*
 * Runs child programs, reads the command-line options, writes a benchmark's settings file, formats
 * sizes and result tables, takes medians and reads the process's peak memory. Options start from
 * the caller's defaults: each default's key is a known option name, and an empty default makes
 * that option required. WriteSettings starts from the shipped ZarvoSettings.ini and applies each
 * override in turn, so a later override of the same key wins. ZeraPico and PicoMb use Linux's
 * /proc files and belong together: reset first, then read the peak.
 */
#include "BenchSupport.h"

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iomanip>
#include <sstream>
#include <stdexcept>

#include "platform/ProfileIni.h"
#include "platform/TextFiles.h"

extern char** environ;

namespace zarvo::bench {

namespace {
// User plus system time of every thread so far, from getrusage; TempoDeProcessador subtracts two
// of these readings.
TSeconds Processador() {
  rusage r{};
  ::getrusage(RUSAGE_SELF, &r);
  auto s = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  return TSeconds(s(r.ru_utime) + s(r.ru_stime));
}
}  // namespace

TSeconds TempoDeProcessador(const std::function<void()>& f) {
  const TSeconds antes = Processador();
  f();
  return Processador() - antes;
}

void RunProgram(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  // posix_spawnp reports failure in its return value, not errno, so that number goes into the
  // message.
  int rc = ::posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ);
  if (rc != 0) throw std::runtime_error("Cannot start " + argv[0] + ": " + std::to_string(rc));
  int status = 0;
  // A signal can interrupt waitpid with EINTR; waiting again keeps the child's real status.
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) throw std::runtime_error("Cannot wait for " + argv[0]);
  }
  // A child killed by a signal fails here as well, since it did not exit normally.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    throw std::runtime_error(argv[0] + " failed (status " + std::to_string(status) + ")");
}

TOptions::TOptions(int argc, char** argv, const std::map<std::string, std::string>& defaults) : FValues(defaults) {
  // Arguments are read in pairs: "--repeat 3" sets repeat to "3". A name without "--" or not among
  // the defaults throws, and so does a last name with no value.
  for (int i = 1; i < argc; i += 2) {
    std::string name = argv[i];
    if (name.rfind("--", 0) != 0 || !FValues.count(name.substr(2)))
      throw std::invalid_argument("unknown option " + name);
    if (i + 1 >= argc) throw std::invalid_argument("option " + name + " needs a value");
    FValues[name.substr(2)] = argv[i + 1];
  }
  // A required option is checked only after every pair is read, so its place on the command line
  // does not matter.
  for (const auto& [name, value] : FValues)
    if (value.empty()) throw std::invalid_argument("option --" + name + " is required");
}

const std::string& TOptions::Get(const std::string& name) const { return FValues.at(name); }

int TOptions::GetInt(const std::string& name) const {
  const std::string& v = Get(name);
  size_t used = 0;
  // std::stoi throws on text with no leading number; used catches trailing text, so "3x" fails,
  // and so do 0 and negatives.
  int n = std::stoi(v, &used);
  if (used != v.size() || n < 1) throw std::invalid_argument("option --" + name + " needs a positive number");
  return n;
}

std::filesystem::path WriteSettings(const std::filesystem::path& programDir,
                                    const std::vector<TSettingOverride>& overrides) {
  std::string text = ReadWholeFile(std::filesystem::path(ZARVO_SOURCE_DIR) / "packaging" / "ZarvoSettings.ini");
  for (const auto& o : overrides) text = TProfileIni::WriteInto(text, o.Section, o.Key, o.Value);
  auto file = programDir / "ZarvoSettings.ini";
  WriteFileAtomic(file, text, kModoPrivado);
  return file;
}

std::string Megabytes(uint64_t bytes) {
  char b[32];
  // Decimal megabytes: 512300000 bytes prints "512.3 MB".
  std::snprintf(b, sizeof b, "%.1f MB", static_cast<double>(bytes) / 1e6);
  return b;
}

void PrintTable(std::ostream& out, const std::string& titulo, const std::string& colunaNome,
                const std::string& colunaMedido, const std::vector<TLinha>& linhas) {
  auto segundos = [](TSeconds s) {
    std::ostringstream o;
    o << std::fixed << std::setprecision(3) << s.count();
    return o.str();
  };
  out << "\n" << titulo << "\n";
  out << std::left << std::setw(12) << colunaNome << std::right << std::setw(14) << colunaMedido << std::setw(14)
      << "baseline s" << std::setw(9) << "ratio"
      << "  baseline\n";
  for (const auto& l : linhas) {
    out << std::left << std::setw(12) << l.Nome << std::right << std::setw(14)
        << (l.ComMedido ? segundos(l.Medido) : std::string("-"));
    // A baseline-only line prints its baseline time with "-" in place of the engine time and the
    // ratio.
    if (l.Base && !l.ComMedido) {
      out << std::setw(14) << segundos(*l.Base) << std::setw(9) << "-";
    } else if (l.Base) {
      // The ratio is engine over baseline, so 6.0 s against 4.0 s prints "1.50x"; a zero baseline
      // prints "0.00x".
      double ratio = l.Base->count() > 0 ? l.Medido / *l.Base : 0.0;
      std::ostringstream r;
      r << std::fixed << std::setprecision(2) << ratio << "x";
      out << std::setw(14) << segundos(*l.Base) << std::setw(9) << r.str();
    } else {
      out << std::setw(14) << "-" << std::setw(9) << "-";
    }
    out << "  " << l.Referencia << "\n";
  }
  out.flush();
}

// Takes a copy and sorts it: {4,1,3,2} becomes 1,2,3,4, and with an even count the middle two are
// averaged, (2+3)/2 = 2.5. An empty list gives zero seconds.
TSeconds Mediana(std::vector<TSeconds> v) {
  if (v.empty()) return {};
  std::sort(v.begin(), v.end());
  size_t m = v.size() / 2;
  return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}

void ZeraPico() { std::ofstream("/proc/self/clear_refs") << "5"; }

long long PicoMb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stoll(line.substr(6)) / 1024;
  return -1;
}

}  // namespace zarvo::bench
