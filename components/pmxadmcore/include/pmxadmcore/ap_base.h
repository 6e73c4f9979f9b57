/* The administration server core's basic records: the process record the
 * main program fills, the server record the configuration reader returns,
 * the module record of the compiled-in modules, and the result codes of the
 * hook runs. Plain C, so the main program and the hook implementations
 * (which APR-util's macros require to be C) share one definition. */
#ifndef PMXADMCORE_AP_BASE_H
#define PMXADMCORE_AP_BASE_H

#include <apr_pools.h>
#include <apr_tables.h>

#ifdef __cplusplus
extern "C" {
#endif

#define AP_DECLARE(type) __attribute__((visibility("default"))) type
#define AP_DECLARE_NONSTD(type) __attribute__((visibility("default"))) type
#define AP_DECLARE_DATA __attribute__((visibility("default")))

/* Results of hooks and configuration steps. */
#define OK 0
#define DECLINED (-1)
#define DONE (-2)

typedef struct process_rec {
  apr_pool_t *pool;  /* the process pool */
  apr_pool_t *pconf; /* the configuration pool, cleared per generation */
  int argc;
  const char *const *argv;
  const char *short_name; /* the file name part of argv[0] */
} process_rec;

/* The core's settings of one configuration pass; opaque to the program. */
typedef struct pmx_settings pmx_settings;

typedef struct server_rec {
  process_rec *process;
  const char *server_hostname;
  const char *config_file; /* the file the pass read */
  pmx_settings *settings;
} server_rec;

/* One compiled-in module: its name and the function that registers its hooks
 * (and optional functions) in the hook pool. */
typedef struct module {
  const char *name;
  void (*register_hooks)(apr_pool_t *p);
} module;

/* The configuration tree of one pass; opaque to the program. */
typedef struct ap_directive_t ap_directive_t;

#ifdef __cplusplus
}
#endif

#endif
