/* A plugin library for the tests, built in several variants (PLUGIN_ID, WITH_V1, WITH_V2).
 * Every call is appended to the file named by STRIMORA_TEST_PLUGIN_LOG as
 * "<id> v1 <argument>" or "<id> v2 <message>". The answer to a message with action="X" is the
 * value of the environment variable STRIMORA_TEST_PLUGIN_<id>_X (no answer when unset). */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "plugins/strimora_plugin.h"

__attribute__((unused)) static void Record(const char* kind, const char* text) {
  const char* path = getenv("STRIMORA_TEST_PLUGIN_LOG");
  if (!path || !*path) return;
  FILE* f = fopen(path, "a");
  if (!f) return;
  fprintf(f, "%s %s %s\n", PLUGIN_ID, kind, text);
  fclose(f);
}

#ifdef WITH_V1
STRIMORA_PLUGIN_EXPORT void StrimoraPluginInit(const char* context) { Record("v1", context); }
#endif

#ifdef WITH_V2
static char answer[65536];

STRIMORA_PLUGIN_EXPORT const char* PluginExecute(const char* message) {
  Record("v2", message);
  const char* start = strstr(message, "action=\"");
  if (!start) return NULL;
  start += 8;
  const char* end = strchr(start, '"');
  if (!end || end - start > 32) return NULL;
  char name[96];
  snprintf(name, sizeof name, "STRIMORA_TEST_PLUGIN_%s_%.*s", PLUGIN_ID, (int)(end - start), start);
  const char* value = getenv(name);
  if (!value) return NULL;
  snprintf(answer, sizeof answer, "%s", value);
  return answer;
}
#endif

/* Something exported in every variant, so that a library without either entry point is
 * still a valid library. */
STRIMORA_PLUGIN_EXPORT int TestPluginVariant(void) { return 1; }
