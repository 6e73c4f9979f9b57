/* The core's hooks. APR-util's hook macros generate the registration and run
 * functions; they compile as C only, so they live in this one C file. */
#include <apr_hooks.h>

#include "pmxadmcore/ap_hooks.h"

APR_HOOK_STRUCT(APR_HOOK_LINK(rewrite_args) APR_HOOK_LINK(pre_config) APR_HOOK_LINK(open_logs)
                    APR_HOOK_LINK(post_config) APR_HOOK_LINK(optional_fn_retrieve))

APR_IMPLEMENT_EXTERNAL_HOOK_VOID(ap, AP, rewrite_args, (process_rec * process), (process))
APR_IMPLEMENT_EXTERNAL_HOOK_RUN_ALL(ap, AP, int, pre_config, (apr_pool_t * pconf, apr_pool_t *plog, apr_pool_t *ptemp),
                                    (pconf, plog, ptemp), OK, DECLINED)
APR_IMPLEMENT_EXTERNAL_HOOK_RUN_ALL(ap, AP, int, open_logs,
                                    (apr_pool_t * pconf, apr_pool_t *plog, apr_pool_t *ptemp, server_rec *s),
                                    (pconf, plog, ptemp, s), OK, DECLINED)
APR_IMPLEMENT_EXTERNAL_HOOK_RUN_ALL(ap, AP, int, post_config,
                                    (apr_pool_t * pconf, apr_pool_t *plog, apr_pool_t *ptemp, server_rec *s),
                                    (pconf, plog, ptemp, s), OK, DECLINED)
APR_IMPLEMENT_EXTERNAL_HOOK_VOID(ap, AP, optional_fn_retrieve, (void), ())

AP_DECLARE(void) pmx_apr_hook_sort_all(void) { apr_hook_sort_all(); }
