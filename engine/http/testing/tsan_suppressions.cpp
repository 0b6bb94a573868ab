// Linked into the test programs that run the local HTTPS server.
//
// cpp-httplib comes prebuilt, without thread-sanitizer instrumentation: the
// std::regex code compiled into it shares state through atomics the sanitizer
// cannot see, so it reports races between the server's own connection
// threads. Our code is still checked; only reports inside that library go.
extern "C" const char* __tsan_default_suppressions() {
  return "race:libcpp-httplib.so\n";
}
