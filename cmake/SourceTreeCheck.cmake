# Keeps the test run honest about the source tree: every ctest run takes a
# snapshot of `git status` before its tests and compares it afterwards, so a
# test that writes a file into the sources (or changes one) fails the run.
#
# Included from the top-level CMakeLists.txt, it writes CTestCustom.cmake into
# the build folder; run as a script (cmake -DMODE=snapshot|compare
# -DSOURCE_DIR=... -DBINARY_DIR=... -P SourceTreeCheck.cmake) it does the work.
# Outside a git checkout, or without git, there is nothing to compare.

if(NOT CMAKE_SCRIPT_MODE_FILE)
  set(_check "${CMAKE_COMMAND} -DSOURCE_DIR=\\\"${PROJECT_SOURCE_DIR}\\\" -DBINARY_DIR=\\\"${PROJECT_BINARY_DIR}\\\"")
  set(_script "-P \\\"${CMAKE_CURRENT_LIST_FILE}\\\"")
  file(WRITE "${PROJECT_BINARY_DIR}/CTestCustom.cmake"
       "set(CTEST_CUSTOM_PRE_TEST \"${_check} -DMODE=snapshot ${_script}\")\n"
       "set(CTEST_CUSTOM_POST_TEST \"${_check} -DMODE=compare ${_script}\")\n")
  return()
endif()

cmake_minimum_required(VERSION 3.25)
find_program(GIT git)
if(NOT GIT)
  return()
endif()
execute_process(COMMAND "${GIT}" -C "${SOURCE_DIR}" rev-parse --show-toplevel
                OUTPUT_VARIABLE top OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE not_git ERROR_QUIET)
if(not_git)
  return()
endif()

# Build folders (and an editor's cache) change during a run by design.
set(pathspec . ":(exclude).cache" ":(exclude)build" ":(exclude)build-*")
file(RELATIVE_PATH binary_in_source "${SOURCE_DIR}" "${BINARY_DIR}")
if(NOT binary_in_source MATCHES "^\\.\\./" AND NOT binary_in_source STREQUAL "")
  list(APPEND pathspec ":(exclude)${binary_in_source}")
endif()
execute_process(COMMAND "${GIT}" -C "${SOURCE_DIR}" -c core.quotePath=true status --porcelain --ignored
                        --untracked-files=all -- ${pathspec}
                OUTPUT_VARIABLE status RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "git status of ${SOURCE_DIR} failed")
endif()

set(snapshot_file "${BINARY_DIR}/Testing/source-tree-before-tests.txt")
if(MODE STREQUAL "snapshot")
  file(WRITE "${snapshot_file}" "${status}")
elseif(MODE STREQUAL "compare")
  if(NOT EXISTS "${snapshot_file}")
    return()
  endif()
  file(READ "${snapshot_file}" before)
  file(REMOVE "${snapshot_file}")
  if(NOT status STREQUAL before)
    string(REPLACE "\n" ";" before_lines "${before}")
    string(REPLACE "\n" ";" after_lines "${status}")
    set(changes "")
    foreach(line IN LISTS after_lines)
      if(line AND NOT line IN_LIST before_lines)
        string(APPEND changes "  ${line}\n")
      endif()
    endforeach()
    foreach(line IN LISTS before_lines)
      if(line AND NOT line IN_LIST after_lines)
        string(APPEND changes "  gone: ${line}\n")
      endif()
    endforeach()
    message(FATAL_ERROR "The tests changed the source tree ${SOURCE_DIR}:\n${changes}"
                        "A test must write only into its own temporary folders.")
  endif()
else()
  message(FATAL_ERROR "MODE must be snapshot or compare")
endif()
