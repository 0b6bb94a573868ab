// The sanitizers ask for these at start; outside a sanitized build nobody
// does. Linked into every binary that starts the JVM.
//
// The JVM allocates for its whole life and is never destroyed in a process,
// so LeakSanitizer finds its blocks still held at exit by design. The JVM is
// not instrumented, and ThreadSanitizer cannot see the JVM's own
// synchronisation between its threads; races whose stacks run through the
// JVM are its own business. Our side of every call stays checked.
//
// The JVM is loaded with dlopen. LeakSanitizer's walk over thread storage
// crashes on the storage of a library loaded that way once the library's
// threads run (the tracer's signal 11 at exit), so the leak check leaves
// thread storage out in these binaries; heap, stacks and globals are still
// searched. The dynamic loader's own blocks (symbol scopes, dependency lists,
// thread storage of loaded libraries) are then found by nothing: they are
// the loader's, kept to the end, and passed over too.
extern "C" const char* __lsan_default_suppressions();
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libjvm.so\nleak:ld-linux\n";
}

extern "C" const char* __lsan_default_options();
extern "C" const char* __lsan_default_options() {
  return "use_tls=0";
}

extern "C" const char* __tsan_default_suppressions();
extern "C" const char* __tsan_default_suppressions() {
  return "race:libjvm.so\n";
}
