/* The hooks of one configuration pass, implemented with APR-util's hook
 * macros: modules register functions, the program runs them. */
#ifndef PMXADMCORE_AP_HOOKS_H
#define PMXADMCORE_AP_HOOKS_H

#include <apr_hooks.h>

#include "ap_base.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Takes out or rewrites the core's own options (-k, -n, -w) in process->argv
 * before the program parses the rest. */
APR_DECLARE_EXTERNAL_HOOK(ap, AP, void, rewrite_args, (process_rec * process))
/* OK, or the failure of the first function that fails. */
APR_DECLARE_EXTERNAL_HOOK(ap, AP, int, pre_config, (apr_pool_t * pconf, apr_pool_t *plog, apr_pool_t *ptemp))
APR_DECLARE_EXTERNAL_HOOK(ap, AP, int, open_logs,
                          (apr_pool_t * pconf, apr_pool_t *plog, apr_pool_t *ptemp, server_rec *s))
APR_DECLARE_EXTERNAL_HOOK(ap, AP, int, post_config,
                          (apr_pool_t * pconf, apr_pool_t *plog, apr_pool_t *ptemp, server_rec *s))
APR_DECLARE_EXTERNAL_HOOK(ap, AP, void, optional_fn_retrieve, (void))

/* Sorts every registered hook by its ordering and predecessors (APR-util's
 * hook sort). */
AP_DECLARE(void) pmx_apr_hook_sort_all(void);

#ifdef __cplusplus
}
#endif

#endif
