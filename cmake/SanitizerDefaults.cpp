// Defaults for the sanitizer runtime in debug builds. The Firebird client keeps process-wide
// caches (its big-number library, iconv converters) until exit, and so do the D-Bus and
// fontconfig libraries under Qt's desktop integration; those are not our leaks.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfbclient.so\n"
         "leak:libtommath.so\n"
         "leak:__gconv_open\n"
         "leak:__gconv_lookup_cache\n"
         "leak:libdbus-1.so\n"
         "leak:libfontconfig.so\n";
}

extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }

// A daemon under its unit's system-call filter cannot be stopped for the leak check at exit
// (it needs ptrace), which would turn every clean stop into a failure; leaks are checked by
// every other run, programs started under a unit (a CI runner's tests) included. Read before the runtime is ready, so with bare system calls and no
// library function the runtime intercepts.
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>
extern "C" __attribute__((no_sanitize("address", "undefined"))) const char* __asan_default_options() {
  static char env[1 << 16];
  static const char kVar[] = "INVOCATION_ID=";
  long fd = syscall(SYS_openat, AT_FDCWD, "/proc/self/environ", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "";
  long n = syscall(SYS_read, fd, env, sizeof env - 1);
  syscall(SYS_close, fd);
  // A unit's own process: started by the service manager itself, not a program under it.
  const bool daUnidade = syscall(SYS_getppid) == 1;
  for (long i = 0; daUnidade && i < n;) {
    long k = 0;
    while (kVar[k] && i + k < n && env[i + k] == kVar[k]) ++k;
    if (!kVar[k]) return "detect_leaks=0";
    while (i < n && env[i]) ++i;
    ++i;
  }
  return "";
}
