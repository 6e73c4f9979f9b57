# The installed layout: where each kind of file goes under the install prefix.
# Programs find their installation from their own path, so these are fixed
# relative folders rather than GNUInstallDirs.
set(SUITE_BIN_DIR            bin)
set(SUITE_SHARE_DIR          share/velmora)
set(SUITE_COMMON_BIN_DIR     common/bin)
set(SUITE_COMMON_LIB_DIR     common/lib)
set(SUITE_BATCH_BIN_DIR      appserver/client/bin)
set(SUITE_BATCH_SYSCONF_DIR  appserver/batch/sysconf)
set(SUITE_WEB_ADMIN_BIN_DIR  webserver/admin/bin)
set(SUITE_WEB_CONF_DIR       webserver/conf)
set(SUITE_WEB_ROOT_DIR       webserver)
set(SUITE_STORAGE_BIN_DIR    storage/bin)
set(SUITE_PATCH_DIR          patch)

# Programs are installed with an rpath that finds the project's own shared
# libraries wherever the prefix lands.
set(CMAKE_SKIP_BUILD_RPATH FALSE)
set(CMAKE_BUILD_WITH_INSTALL_RPATH FALSE)
