/* Reading and applying the configuration: the three command-line arrays,
 * the server root, the configuration tree and the steps of one
 * configuration pass, and the compiled-in modules. */
#ifndef PMXADMCORE_AP_CONFIG_H
#define PMXADMCORE_AP_CONFIG_H

#include "ap_base.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Arrays of const char *, made by the program in its command-line pool:
 * directives applied before the configuration file (-C), after it (-c), and
 * the defined names (-D) that <IfDefine> tests. */
extern AP_DECLARE_DATA apr_array_header_t *ap_server_pre_read_config;
extern AP_DECLARE_DATA apr_array_header_t *ap_server_post_read_config;
extern AP_DECLARE_DATA apr_array_header_t *ap_server_config_defines;

extern AP_DECLARE_DATA const char *ap_server_argv0;
/* Relative paths of the configuration are taken against this folder. */
extern AP_DECLARE_DATA const char *ap_server_root;
extern AP_DECLARE_DATA ap_directive_t *ap_conftree;

/* The compiled-in modules, ended by a null entry. */
extern AP_DECLARE_DATA module *ap_prelinked_modules[];

/* Makes the configuration pool the hook pool and registers every module's
 * hooks. Returns OK. */
AP_DECLARE(int) ap_setup_prelinked_modules(process_rec *process);
AP_DECLARE(void) ap_register_hooks(module *m, apr_pool_t *p);

/* Applies the -C directives and reads the file (relative to ap_server_root)
 * into *conftree. Null, with the reason logged, when the file cannot be read
 * or a -C directive is wrong. */
AP_DECLARE(server_rec *)
ap_read_config(process_rec *process, apr_pool_t *ptemp, const char *filename, ap_directive_t **conftree);

/* Applies the tree and then the -c directives: OK, or !OK after logging
 * "Syntax error on line N of FILE:" and the reason. */
AP_DECLARE(int) ap_process_config_tree(server_rec *s, ap_directive_t *conftree, apr_pool_t *pconf, apr_pool_t *ptemp);
AP_DECLARE(void) ap_fixup_virtual_hosts(apr_pool_t *p, server_rec *main_server);
/* Resolves the paths of the pass; with DUMP_VHOSTS defined prints the
 * parsed listeners and server. */
AP_DECLARE(void) ap_fini_vhost_config(apr_pool_t *p, server_rec *main_server);

/* Adds the default listener (every address, port 80) when no Listen is
 * configured. */
AP_DECLARE(void) pmx_default_listeners(apr_pool_t *p, server_rec *s);
/* The listener index: the listening sockets of the ending generation are
 * copied into the index (so the next generation keeps accepting on them);
 * after the logs are opened the ones the new configuration no longer names
 * are closed. */
AP_DECLARE(void) pmx_copy_remove_index_file(apr_pool_t *pconf);
AP_DECLARE(void) pmx_remove_unused_index_file(apr_pool_t *pconf);

/* 1 when the name was defined with -D. */
AP_DECLARE(int) ap_exists_config_define(const char *name);

/* -l and -L: the compiled-in modules, the directives they take. */
AP_DECLARE(void) ap_show_modules(void);
AP_DECLARE(void) ap_show_directives(void);

#ifdef __cplusplus
}
#endif

#endif
