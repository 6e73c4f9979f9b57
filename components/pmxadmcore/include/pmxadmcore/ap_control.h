/* Control of a running server and of the service registration: the -k
 * requests carried out by the optional function "ap_signal_server". */
#ifndef PMXADMCORE_AP_CONTROL_H
#define PMXADMCORE_AP_CONTROL_H

#include <apr_optional.h>

#include "ap_base.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Carries out the -k request of the command line: 0 when there is none (or,
 * for start, in the server process that goes on); otherwise non-zero with
 * *exit_status set (0 done, 1 failed). */
APR_DECLARE_OPTIONAL_FN(int, ap_signal_server, (int *exit_status, apr_pool_t *pconf));

/* 1 while a service is installed, changed or removed (-k install|config|
 * uninstall): the logs are then not opened. */
extern AP_DECLARE_DATA int pmx_processing_install_cmd;

/* The status the program ends with, when the core holds 2 ("not decided");
 * 0 otherwise. Read by the core's exit handling. */
extern AP_DECLARE_DATA int real_exit_code;

#ifdef __cplusplus
}
#endif

#endif
