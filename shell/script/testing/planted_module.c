/* A native Lua module as someone might plant it beside the game: loading it
   writes a marker file, without touching the Lua API, so that a test can
   tell whether it ran whatever symbols the host exports. */
#include <stdio.h>
#include <stdlib.h>

int luaopen_planted(void* L);

int luaopen_planted(void* L) {
  const char* marker = getenv("KESTREL_PLANTED_MARKER");
  (void)L;
  if (marker != NULL) {
    FILE* file = fopen(marker, "w");
    if (file != NULL) {
      fputs("ran", file);
      fclose(file);
    }
  }
  return 0;
}
