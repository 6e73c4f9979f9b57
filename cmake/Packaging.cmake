# The Debian package: `cmake --build build --target package` writes
# velmora_<version>_<arch>.deb into the build folder. It holds whatever the
# install rules lay out, under the fixed prefix /opt/velmora; the layout step
# (packaging/lay-out-package.cmake) then adds what only an installed system
# needs: the programs on the PATH, the settings in /etc/velmora, the manual
# pages where man finds them, the systemd units, the log rotation file and
# the Debian documentation files.
set(SUITE_PACKAGE_PREFIX /opt/velmora)
set(SUITE_PACKAGE_NAME velmora)
set(SUITE_PACKAGE_STATE_DIR /var/lib/winenv)
set(SUITE_PACKAGE_SETTINGS_DIR /etc/velmora)
# Programs on the PATH: the servers go to /usr/sbin; helpers that only other
# programs start stay off it.
set(SUITE_PACKAGE_SERVERS "pmxadmind;btserver")
set(SUITE_PACKAGE_HELPERS "rvputil_unpatch_host")
# The units: restart-time moves at boot and the administration server are
# enabled on installation; batch servers are instances of the template.
set(SUITE_PACKAGE_SERVER_UNIT velmora-pmxadmind.service)
set(SUITE_PACKAGE_ENABLED_UNITS "velmora-winpending.service ${SUITE_PACKAGE_SERVER_UNIT}")
set(SUITE_PACKAGE_UNITS ${SUITE_PACKAGE_ENABLED_UNITS})
set(SUITE_PACKAGE_BATCH_UNIT_PATTERN "velmora-btserver@*.service")
set(SUITE_PACKAGE_UNIT_FILES "velmora-winpending.service;${SUITE_PACKAGE_SERVER_UNIT};velmora-btserver@.service")

set(package_control_dir ${CMAKE_BINARY_DIR}/package-control)
foreach(script preinst postinst prerm postrm)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/debian/${script}.in ${package_control_dir}/${script}
                 @ONLY FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                        WORLD_READ WORLD_EXECUTE)
endforeach()
configure_file(${PROJECT_SOURCE_DIR}/packaging/lay-out-package.cmake.in
               ${CMAKE_BINARY_DIR}/lay-out-package.cmake @ONLY)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${SUITE_PACKAGE_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Velmora")
set(CPACK_PACKAGING_INSTALL_PREFIX ${SUITE_PACKAGE_PREFIX})
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR})
set(CPACK_STRIP_FILES ON)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_BINARY_DIR}/lay-out-package.cmake)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION admin)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Velmora suite developers <suite@velmora.example.org>")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://velmora.example.org/suite")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "administration suite of the Velmora middleware, on winenv")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "The administration programs of the Velmora middleware (batch job control,
web server configuration, log merging, SSL set-up, IPv6 check) with the
components they bind, run on Linux through winenv, a layer of Windows
semantics: drives, registry, services, named pipes, INI files and locks.

The suite is installed under /opt/velmora with its programs on the PATH and
its settings in /etc/velmora; the machine state (registry, pipes) is kept in
/var/lib/winenv. The administration server runs as a systemd service
(velmora-pmxadmind), batch servers as instances of velmora-btserver@.")
# Run-time dependencies come from the libraries the ELF files load.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The batch server runs Java applications.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "default-jre-headless | java-runtime-headless")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${package_control_dir}/preinst ${package_control_dir}/postinst ${package_control_dir}/prerm
    ${package_control_dir}/postrm
    ${package_control_dir}/conffiles)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)
