// The exit of every fatal error, apart from the message path so that the fuzz targets, which
// replace the message path with one of their own, still end their runs with this one.
#include "base/message.h"

void Kill() {
  Message("\nExiting the program due to error(s) listed above.\n\n");
  fflush(StandardOutput());
  throw FatalRunError{1};
}
