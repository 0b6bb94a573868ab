// LeakSanitizer asks for this at start; outside a sanitized build nobody does.
// The JVM allocates for its whole life and is never destroyed in a process,
// so its blocks are still held at exit by design.
extern "C" const char* __lsan_default_suppressions();
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libjvm.so\n";
}
