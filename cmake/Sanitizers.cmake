# SUITE_SANITIZE=ON builds every target with AddressSanitizer and
# UndefinedBehaviorSanitizer (leak checking is part of AddressSanitizer on
# Linux). Undefined behaviour stops the program, so a test that meets it
# fails instead of printing a line nobody reads.
#
# SUITE_FUZZ=ON (clang only) instruments every target for libFuzzer as well
# and adds the fuzz targets (fuzz/).
option(SUITE_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(SUITE_FUZZ "Build the libFuzzer targets (clang)" OFF)

set(suite_sanitizer_flags -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
if(SUITE_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "SUITE_FUZZ needs clang (preset \"fuzz\")")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link ${suite_sanitizer_flags})
  add_link_options(-fsanitize=address,undefined)
elseif(SUITE_SANITIZE)
  add_compile_options(-O1 ${suite_sanitizer_flags})
  add_link_options(-fsanitize=address,undefined)
endif()
