// Runs one of our programs as a child process with its own environment, for end-to-end tests.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace zarvo::test {

class TChildProcess {
 public:
  TChildProcess(const std::string& program, std::vector<std::string> args, std::vector<std::string> env) {
    args.insert(args.begin(), program);
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    if (posix_spawn(&FPid, program.c_str(), nullptr, nullptr, argv.data(), envp.data()) != 0)
      throw std::runtime_error("Cannot start " + program);
  }
  ~TChildProcess() {
    if (FPid > 0) {
      kill(FPid, SIGKILL);
      int status;
      waitpid(FPid, &status, 0);
    }
  }
  TChildProcess(const TChildProcess&) = delete;
  TChildProcess& operator=(const TChildProcess&) = delete;

  void Signal(int sig) const { kill(FPid, sig); }
  pid_t Pid() const { return FPid; }
  // The exit code, 128 + signal when killed by one, or -1 (and the process killed) on time-out.
  int Wait(std::chrono::milliseconds timeout) {
    auto end = std::chrono::steady_clock::now() + timeout;
    int status = 0;
    while (std::chrono::steady_clock::now() < end) {
      if (waitpid(FPid, &status, WNOHANG) == FPid) {
        FPid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
  }

 private:
  pid_t FPid = -1;
};

}  // namespace zarvo::test
