// What the two benchmark programs share: a stopwatch, a child program run to its end, the
// command-line options, the settings file of a benchmark's program folder and the printed
// table of measured times beside their baselines. Used from the programs' main thread.
//
// The benchmarks time whole operations (seconds to minutes of server, disk and network work,
// run once or a few times) with std::chrono rather than Google Benchmark, whose repeated
// iterations and per-iteration statistics suit short functions, not a 500 MB backup.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace zarvo::bench {

using TSeconds = std::chrono::duration<double>;

// The wall-clock time of f().
template <class F>
TSeconds Cronometra(F&& f) {
  auto inicio = std::chrono::steady_clock::now();
  f();
  return std::chrono::steady_clock::now() - inicio;
}

// The processor time (user and system, every thread of this process) f() took: on a machine
// whose few cores are shared with the database server, what the engine costs beside the wall
// clock, which swings with the host.
TSeconds TempoDeProcessador(const std::function<void()>& f);

// Runs a program (searched in PATH) with these arguments, without a shell; throws unless it
// exits with status 0.
void RunProgram(const std::vector<std::string>& argv);

// "--name value" pairs; an unknown name, a missing value or a missing required option throws.
// A working folder made by the benchmark and removed with everything in it. The Firebird
// server's own user may write into it (it writes backups there).
class TPasta {
 public:
  explicit TPasta(std::filesystem::path p) : FPath(std::move(p)) {
    // Only a folder made here is removed later.
    if (!std::filesystem::create_directory(FPath)) throw std::runtime_error(FPath.string() + " exists already");
    std::filesystem::permissions(FPath, std::filesystem::perms::all);
  }
  ~TPasta() {
    std::error_code ec;
    std::filesystem::remove_all(FPath, ec);
  }
  TPasta(const TPasta&) = delete;
  TPasta& operator=(const TPasta&) = delete;
  const std::filesystem::path& Path() const { return FPath; }
  std::filesystem::path operator/(const std::string& n) const { return FPath / n; }

 private:
  std::filesystem::path FPath;
};

class TOptions {
 public:
  TOptions(int argc, char** argv, const std::map<std::string, std::string>& defaults);
  const std::string& Get(const std::string& name) const;
  int GetInt(const std::string& name) const;

 private:
  std::map<std::string, std::string> FValues;
};

// Writes <programDir>/ZarvoSettings.ini: the shipped settings with the given keys replaced.
// Returns the file's path.
struct TSettingOverride {
  std::string Section, Key, Value;
};
std::filesystem::path WriteSettings(const std::filesystem::path& programDir,
                                    const std::vector<TSettingOverride>& overrides);

std::string Megabytes(uint64_t bytes);  // "512.3 MB" (10^6 bytes)

// The process's peak resident memory: ZeraPico starts a new peak from the memory in use now
// (Linux keeps the high-water mark; writing "5" to clear_refs resets it), PicoMb reads it.
void ZeraPico();
long long PicoMb();

// One line of a result table: the measured time, its baseline (when there is one) and ratio.
struct TLinha {
  std::string Nome;
  TSeconds Medido{};
  std::optional<TSeconds> Base;
  std::string Referencia;  // what the baseline is
  bool ComMedido = true;   // false: a baseline's step the engine does not take apart ("-")
};
void PrintTable(std::ostream& out, const std::string& titulo, const std::string& colunaNome,
                const std::string& colunaMedido, const std::vector<TLinha>& linhas);

TSeconds Mediana(std::vector<TSeconds> v);

}  // namespace zarvo::bench
