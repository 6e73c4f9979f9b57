/* QLOGLib2: the trace library. qlog2t.dll writes rotating log files,
 * qlog2sys.dll writes to the system log. Every call returns 0 on success and
 * a non-zero result on failure; QLOG2_GetLastError then gives the error code
 * (the platform's numbers: 2 no such folder, 5 access denied, 33 the log is
 * locked by another writer beyond the lock wait time, ...).
 *
 * An instance writes <prefix>1.log to <prefix><count>.log, each at most
 * file_size bytes, cycling back to the first; one record is one line:
 *   yyyy/mm/dd hh:mm:ss.mmm pid tid application message-id text
 * Writers in several processes share a log through a lock on <prefix>.lck. */
#ifndef QLOG2_H
#define QLOG2_H

#include <stdint.h>

#if defined(__GNUC__)
#define QLOG2_API __attribute__((visibility("default")))
#else
#define QLOG2_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef struct QLOG2_FILE_SETTINGS {
  int32_t file_size;       /* bytes per file */
  int32_t file_count;      /* number of files */
  const char* path_prefix; /* Windows or host path; the files are <prefix><n>.log */
} QLOG2_FILE_SETTINGS;

typedef void* QLOG2_INSTANCE;

/* The library-wide log (one per process). */
QLOG2_API int QLOG2_Initialize(const QLOG2_FILE_SETTINGS* settings, const char* application);
QLOG2_API int QLOG2_InitializeM(const QLOG2_FILE_SETTINGS* settings, const char* application);
QLOG2_API int QLOG2_SetLogLevel(int level); /* puts above this level are not written */
QLOG2_API int QLOG2_SetFileThreshold(int level);
QLOG2_API int QLOG2_Finalize(void);
QLOG2_API int QLOG2_EndLibrary(void);
QLOG2_API int QLOG2_SetShmThreshold(int threshold);
QLOG2_API int QLOG2_PutLine(int level, const char* text);
QLOG2_API int QLOG2_PutWithId(int level, const char* message_id, const char* text);
QLOG2_API int QLOG2_PutWithIdEx(int level, int message_type, const char* message_id, const char* text);
QLOG2_API int QLOG2_PutWithMsgTypeAndTid(int level, const char* program, const char* thread_id, const char* message_id,
                                         const char* message_type, const char* text);
QLOG2_API int QLOG2_SetLockWaitTime(int milliseconds);
QLOG2_API int QLOG2_SetLockRetryTimes(int times);

/* The last error of this thread; *detail (when given) receives it too. */
QLOG2_API int QLOG2_GetLastError(int* detail);

/* Instances. Instance 0 in the Set calls sets the default for instances
 * created afterwards. CreateInstanceM returns 0 (new files), 2 (existing
 * files continued) or another value on failure. */
QLOG2_API int QLOG2_CreateInstanceM(QLOG2_INSTANCE* instance, const QLOG2_FILE_SETTINGS* settings,
                                    const char* application, int option);
QLOG2_API int QLOG2_DeleteInstance(QLOG2_INSTANCE instance);
QLOG2_API int QLOG2_PutInstanceWithId(QLOG2_INSTANCE instance, int message_type, const char* message_id,
                                      const char* text);
QLOG2_API int QLOG2_SetInstanceLockWaitTime(QLOG2_INSTANCE instance, int milliseconds);
QLOG2_API int QLOG2_SetInstanceLockRetryTimes(QLOG2_INSTANCE instance, int times);
QLOG2_API int QLOG2_SetInstanceShmThreshold(QLOG2_INSTANCE instance, int threshold);

/* qlog2sys.dll: the system log. The severity and facility numbers are
 * syslog's (3 error, 4 warning, 6 information; facility 8 user). Records go
 * to the socket $QLOG2_SYSLOG_SOCKET, by default /dev/log. */
QLOG2_API int QLOG2_SetLogMask(int mask);
QLOG2_API int QLOG2_SetEventSrcName(const char* source);
QLOG2_API int QLOG2_OpenSysLog(const char* name, int option, int facility);
QLOG2_API int QLOG2_CloseSysLog(void);
QLOG2_API int QLOG2_PutToSysLog(int severity, const char* text);

#ifdef __cplusplus
}
#endif

#endif
