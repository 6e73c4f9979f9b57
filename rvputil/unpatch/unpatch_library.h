/* The calling interface of a product's unpatch library: what rvputil hands
   to the functions a version's UNPATCHINFO.INI names (unpatchbeforefunc,
   unpatchafterfunc). A plain C header, so a library in any language that
   speaks C can be built against it.

   The record keeps the order of its six fields; on this 64-bit platform
   every field is pointer-sized (addresses, and the two handles as numbers).
   The texts and the record live only for the duration of one call. The log
   handle is a file descriptor open for writing on the run log, shared with
   rvputil (write(2) appends at the log's current end); 0 when no log is
   open. The window handle names rvputil's progress dialog; it is a number a
   library can only pass back, not draw into.

   Both functions use the C calling convention and return 0 on success. The
   after function's status is 0 when the components were restored, 1 when
   the before function failed and 2 when restoring a component failed. */
#ifndef RVPUTIL_UNPATCH_LIBRARY_H
#define RVPUTIL_UNPATCH_LIBRARY_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct UnpatchCallbackBlock {
  const char* install_dir;      /* the first component's installation directory */
  const char* product_ini;      /* the version's PRODUCT.INI */
  const char* patch_version;    /* the version being removed */
  const char* previous_version; /* the version being restored */
  uintptr_t progress_window;    /* rvputil's progress dialog */
  intptr_t log_handle;          /* run log descriptor, or 0 */
} UnpatchCallbackBlock;

typedef int32_t (*unpatch_before_function)(UnpatchCallbackBlock* block);
typedef int32_t (*unpatch_after_function)(UnpatchCallbackBlock* block, int32_t status);

#ifdef __cplusplus
}
#endif

#endif
