// fontconfig keeps its caches until the process ends; LeakSanitizer reports them as leaks
// in every test that draws text.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}
