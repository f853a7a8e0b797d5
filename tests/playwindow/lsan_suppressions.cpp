// Fontconfig (under cairo's text drawing) keeps process-lifetime caches that it never frees;
// LeakSanitizer would report them as leaks of every test that draws text.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}
