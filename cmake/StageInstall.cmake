# Installs the build tree into a fresh stage folder: cmake -DBUILD_DIR=... -DSTAGE_DIR=... -P StageInstall.cmake
file(REMOVE_RECURSE "${STAGE_DIR}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${STAGE_DIR}"
                RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "installing into ${STAGE_DIR} failed: ${result}")
endif()
