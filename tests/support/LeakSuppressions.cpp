// Linked into the test programs of a sanitizer build: the leak checker ignores memory that
// system libraries set up once per process for Qt (font configuration, message bus).
extern "C" const char *__lsan_default_suppressions() { return "leak:libfontconfig.so\nleak:libdbus-1.so\n"; }
