/* Compiled as strict C99: the public header must stay usable from C (no C++ types,
 * no default arguments, no overloads). Calls a few functions so the declarations are
 * really used, and is linked against the static library to prove every symbol exists. */
#include "kiroe.h"

#include <stddef.h>

int main(void) {
  KiroeEngineHandle* engine = kiroe_engine_new(NULL, NULL);
  if (engine == NULL) return 1;
  char* config = kiroe_engine_get_config(engine);
  int ok = config != NULL && config[0] == '{';
  kiroe_string_free(config);
  kiroe_engine_free(engine);
  kiroe_string_free(NULL);
  return ok ? 0 : 1;
}
