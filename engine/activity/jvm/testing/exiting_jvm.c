/* A libjvm.so whose start ends the process, as a JVM does when it refuses its
 * options: the shell must survive it. */
#include <stdio.h>
#include <stdlib.h>

int JNI_CreateJavaVM(void** vm, void** env, void* arguments);
int JNI_CreateJavaVM(void** vm, void** env, void* arguments) {
  (void)vm;
  (void)env;
  (void)arguments;
  fprintf(stderr, "Error: this stand-in JVM ends the process at start\n");
  exit(1);
}
