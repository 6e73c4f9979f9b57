# Hardening as Debian builds its packages: the compile and link flags that
# dpkg-buildflags gives with every hardening feature on (fortified functions,
# stack protector, read-only relocations, immediate binding). The package is
# built from this tree, so the flags apply to its optimised builds; debug,
# sanitizer and fuzz builds keep their own (fortified functions need
# optimisation, and the sanitizers replace them). Optimisation and debug
# information stay with the build type; -Wdate-time is left out because the
# web server core reports when it was built, as its version lines say.
option(SUITE_HARDENING "Compile and link with dpkg-buildflags' hardening flags" ON)
find_program(DPKG_BUILDFLAGS dpkg-buildflags)
# Whether this build has them: the package test checks them only then.
set(SUITE_HARDENED OFF)

if(SUITE_HARDENING AND DPKG_BUILDFLAGS AND NOT SUITE_SANITIZE AND NOT SUITE_FUZZ
   AND NOT CMAKE_BUILD_TYPE STREQUAL "Debug")
  function(suite_buildflags variable out)
    execute_process(COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
                            ${DPKG_BUILDFLAGS} --get ${variable}
                    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
                    OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
      message(FATAL_ERROR "dpkg-buildflags --get ${variable} failed")
    endif()
    separate_arguments(flags UNIX_COMMAND "${flags}")
    list(FILTER flags EXCLUDE REGEX "^(-g|-O[0-9s]?|-Wdate-time)$")
    set(${out} ${flags} PARENT_SCOPE)
  endfunction()
  suite_buildflags(CPPFLAGS suite_cppflags)
  suite_buildflags(CXXFLAGS suite_cxxflags)
  suite_buildflags(LDFLAGS suite_ldflags)
  add_compile_options(${suite_cppflags} ${suite_cxxflags})
  add_link_options(${suite_ldflags})
  set(SUITE_HARDENED ON)
endif()
