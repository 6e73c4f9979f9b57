/* Logging. Before the logs are open (and whenever no server record is
 * given) messages go to the startup log: the standard error stream, or the
 * -E file. A message passes when its level is at most the startup level (-e)
 * or, with a server record, the configured LogLevel. APLOG_STARTUP writes the
 * bare text, without time and level. */
#ifndef PMXADMCORE_AP_LOG_H
#define PMXADMCORE_AP_LOG_H

#include <apr_errno.h>

#include "ap_base.h"

#ifdef __cplusplus
extern "C" {
#endif

#define APLOG_EMERG 0
#define APLOG_ALERT 1
#define APLOG_CRIT 2
#define APLOG_ERR 3
#define APLOG_WARNING 4
#define APLOG_NOTICE 5
#define APLOG_INFO 6
#define APLOG_DEBUG 7
#define APLOG_LEVELMASK 7
#define APLOG_STARTUP 0x100

#define APLOG_MARK __FILE__, __LINE__

/* The startup log level; APLOG_WARNING until -e changes it. */
extern AP_DECLARE_DATA int ap_default_loglevel;

/* A non-zero status adds "(status) its text: " before the message. */
AP_DECLARE_NONSTD(void)
ap_log_error(const char *file, int line, int level, apr_status_t status, const server_rec *s, const char *fmt, ...)
    __attribute__((format(printf, 6, 7)));

/* The startup log on the standard error stream. */
AP_DECLARE(void) ap_open_stderr_log(apr_pool_t *p);
/* Startup messages to this file (appended) instead: APR_SUCCESS or the
 * status of the failed open, logged. */
AP_DECLARE(apr_status_t) ap_replace_stderr_log(apr_pool_t *p, const char *file);

#ifdef __cplusplus
}
#endif

#endif
