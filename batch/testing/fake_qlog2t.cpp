// A stand-in for qlog2t.dll for the cases the real library cannot show: it
// writes each call it gets to $FAKE_QLOG2_TRACE, fails CreateInstanceM with
// $FAKE_QLOG2_FAIL_CODE for a prefix holding $FAKE_QLOG2_FAIL_PREFIX, and,
// built with OMIT_SHM_THRESHOLD, lacks QLOG2_SetInstanceShmThreshold.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "qlog2.h"

namespace {

// Set when CreateInstanceM is made to fail and not cleared by a later success, so
// QLOG2_GetLastError goes on reporting that code.
int g_last_error = 0;
// Only its address is used: successful creations all hand out this same non-null handle.
int g_instance_storage = 0;

// Appends and closes for each line, so a test can read the trace between calls. The line is
// dropped when the variable is unset or the file cannot be opened.
void trace(const std::string& line) {
  const char* path = std::getenv("FAKE_QLOG2_TRACE");
  if (path == nullptr) return;
  if (std::FILE* file = std::fopen(path, "a")) {
    std::fprintf(file, "%s\n", line.c_str());
    std::fclose(file);
  }
}

}  // namespace

extern "C" {

QLOG2_API int QLOG2_InitializeM(const QLOG2_FILE_SETTINGS*, const char*) { return 0; }
QLOG2_API int QLOG2_SetLogLevel(int) { return 0; }
QLOG2_API int QLOG2_Finalize(void) { return 0; }
QLOG2_API int QLOG2_EndLibrary(void) { return 0; }
QLOG2_API int QLOG2_SetShmThreshold(int) { return 0; }
QLOG2_API int QLOG2_PutLine(int, const char*) { return 0; }
QLOG2_API int QLOG2_PutWithId(int, const char*, const char*) { return 0; }
QLOG2_API int QLOG2_PutWithIdEx(int, int, const char*, const char*) { return 0; }
QLOG2_API int QLOG2_GetLastError(int* detail) {
  if (detail != nullptr) *detail = g_last_error;
  return g_last_error;
}
QLOG2_API int QLOG2_CreateInstanceM(QLOG2_INSTANCE* instance, const QLOG2_FILE_SETTINGS* settings, const char*, int) {
  // Traced before the failure check, so refused attempts show up too.
  trace(std::string("CreateInstanceM ") + settings->path_prefix);
  const char* prefix = std::getenv("FAKE_QLOG2_FAIL_PREFIX");
  const char* code = std::getenv("FAKE_QLOG2_FAIL_CODE");
  // The prefix may match anywhere in path_prefix: with prefix "maint" and code 5, "/logs/maint_"
  // returns -1 and leaves 5 as the last error. Both variables must be set.
  if (prefix != nullptr && code != nullptr && std::strstr(settings->path_prefix, prefix) != nullptr) {
    g_last_error = std::atoi(code);
    return -1;
  }
  *instance = &g_instance_storage;
  return 0;
}
QLOG2_API int QLOG2_DeleteInstance(QLOG2_INSTANCE) { return 0; }
QLOG2_API int QLOG2_PutInstanceWithId(QLOG2_INSTANCE, int, const char* id, const char* text) {
  trace(std::string("Put ") + id + " " + text);
  return 0;
}
QLOG2_API int QLOG2_SetLockWaitTime(int) { return 0; }
QLOG2_API int QLOG2_SetLockRetryTimes(int) { return 0; }
QLOG2_API int QLOG2_SetInstanceLockWaitTime(QLOG2_INSTANCE instance, int milliseconds) {
  // The handle is reduced to 0 for null or x for other values, since an address could differ
  // between runs; 30 on a null handle gives "SetInstanceLockWaitTime 0 30".
  trace("SetInstanceLockWaitTime " + std::string(instance == nullptr ? "0" : "x") + " " + std::to_string(milliseconds));
  return 0;
}
QLOG2_API int QLOG2_SetInstanceLockRetryTimes(QLOG2_INSTANCE, int) { return 0; }
#ifndef OMIT_SHM_THRESHOLD
QLOG2_API int QLOG2_SetInstanceShmThreshold(QLOG2_INSTANCE, int) { return 0; }
#endif

}  // extern "C"
