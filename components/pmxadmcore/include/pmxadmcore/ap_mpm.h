/* The processing model: serves HTTP on the configured listeners until a
 * signal ends the generation. */
#ifndef PMXADMCORE_AP_MPM_H
#define PMXADMCORE_AP_MPM_H

#include "ap_base.h"

#ifdef __cplusplus
extern "C" {
#endif

/* 0 after a graceful restart (SIGHUP: read the configuration again), 1 when
 * the server is to stop (SIGTERM, SIGINT, or a failure, logged). */
AP_DECLARE(int) ap_mpm_run(apr_pool_t *pconf, apr_pool_t *plog, server_rec *s);

#ifdef __cplusplus
}
#endif

#endif
