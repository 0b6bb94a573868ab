// The sanitizers ask for these at start; outside a sanitized build nobody
// does. Linked into every binary that starts the JVM.
//
// The JVM allocates for its whole life and is never destroyed in a process,
// so LeakSanitizer finds its blocks still held at exit by design. The JVM is
// not instrumented, and ThreadSanitizer cannot see the JVM's own
// synchronisation between its threads; races whose stacks run through the
// JVM are its own business. Our side of every call stays checked.
extern "C" const char* __lsan_default_suppressions();
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libjvm.so\n";
}

extern "C" const char* __tsan_default_suppressions();
extern "C" const char* __tsan_default_suppressions() {
  return "race:libjvm.so\n";
}
