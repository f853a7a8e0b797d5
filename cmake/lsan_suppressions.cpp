// Linked into every test program. Fontconfig (under cairo's text drawing) keeps
// process-lifetime caches that it never frees; LeakSanitizer would report them as leaks of
// every test that draws text. Without LeakSanitizer the function is never called.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}
