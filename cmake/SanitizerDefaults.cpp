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
