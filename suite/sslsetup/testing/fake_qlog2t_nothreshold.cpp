// A trace library lacking QLOG2_SetFileThreshold, for the case where the
// command log must stay closed.
#include "qlog2.h"

extern "C" {
QLOG2_API int QLOG2_Initialize(const QLOG2_FILE_SETTINGS*, const char*) { return 0; }
QLOG2_API int QLOG2_SetLogLevel(int) { return 0; }
QLOG2_API int QLOG2_PutWithMsgTypeAndTid(int, const char*, const char*, const char*, const char*, const char*) {
  return 0;
}
}
