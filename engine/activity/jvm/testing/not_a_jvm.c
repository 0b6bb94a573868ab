/* A library that loads but is no JVM: it has no JNI_CreateJavaVM. */
int kestrel_not_a_jvm(void);
int kestrel_not_a_jvm(void) { return 0; }
