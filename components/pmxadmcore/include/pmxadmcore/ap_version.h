/* The server's version text, build time and module interface number. */
#ifndef PMXADMCORE_AP_VERSION_H
#define PMXADMCORE_AP_VERSION_H

#include "ap_base.h"

#ifdef __cplusplus
extern "C" {
#endif

#define MODULE_MAGIC_NUMBER_MAJOR 20020903
#define MODULE_MAGIC_NUMBER_MINOR 12

/* "PmxAdmCore/1.0" followed by every added component, blank-separated. */
AP_DECLARE(const char *) ap_get_server_version(void);
AP_DECLARE(const char *) ap_get_server_built(void);
/* Appends a component for the rest of the process's life (the text is
 * copied). */
AP_DECLARE(void) ap_add_version_component(apr_pool_t *pconf, const char *component);

#ifdef __cplusplus
}
#endif

#endif
