# 32-bit builds of chosen tests (-m32). The device is a 32-bit controller: a long there is
# no wider than a u32, and whatever processes share must behave the same at either width.
#
# The programs run natively where the kernel runs i386 programs, else under the user-mode
# emulator qemu-i386. They get UndefinedBehaviorSanitizer but not AddressSanitizer:
# lib32asan hangs a forking program under the emulator, and the 64-bit build of the same
# test covers memory errors. Without a 32-bit compiler and runtime (g++-multilib), Debian's
# GoogleTest sources or a way to run i386 programs, the 32-bit tests are left out with a
# message.

set(OKL_M32 OFF)
set(OKL_M32_EMULATOR "")

function(okl_m32_probe)
  set(dir ${CMAKE_BINARY_DIR}/okl_m32_probe)
  file(MAKE_DIRECTORY ${dir})
  file(WRITE ${dir}/probe.cpp "#include <string>\nint main() { return sizeof(long) == 4 && std::string(\"x\").size() == 1 ? 0 : 1; }\n")
  # The result is not kept from an earlier configure: g++-multilib may have come since.
  unset(OKL_M32_PROBE_RUN CACHE)
  unset(OKL_M32_PROBE_BUILT CACHE)
  try_run(OKL_M32_PROBE_RUN OKL_M32_PROBE_BUILT ${dir}/build ${dir}/probe.cpp
          COMPILE_DEFINITIONS -m32 LINK_OPTIONS -m32
          COPY_FILE ${dir}/probe
          COMPILE_OUTPUT_VARIABLE out)
  if(NOT OKL_M32_PROBE_BUILT)
    message(STATUS "32-bit tests left out: -m32 cannot build a program here (install g++-multilib)")
    return()
  endif()
  if(OKL_M32_PROBE_RUN STREQUAL "0")
    set(OKL_M32 ON PARENT_SCOPE)
    message(STATUS "32-bit tests: built with -m32, run natively")
    return()
  endif()
  find_program(OKL_QEMU_I386 qemu-i386)
  if(OKL_QEMU_I386)
    execute_process(COMMAND ${OKL_QEMU_I386} ${dir}/probe RESULT_VARIABLE rc OUTPUT_QUIET ERROR_QUIET)
    if(rc STREQUAL "0")
      set(OKL_M32 ON PARENT_SCOPE)
      set(OKL_M32_EMULATOR ${OKL_QEMU_I386} PARENT_SCOPE)
      message(STATUS "32-bit tests: built with -m32, run under ${OKL_QEMU_I386} (this kernel runs no i386 programs)")
      return()
    endif()
  endif()
  message(STATUS "32-bit tests left out: this kernel runs no i386 programs and qemu-i386 cannot either (install qemu-user)")
endfunction()

find_path(OKL_GTEST_SOURCE_DIR googletest/src/gtest-all.cc PATHS /usr/src/googletest NO_DEFAULT_PATH)
if(NOT OKL_GTEST_SOURCE_DIR)
  message(STATUS "32-bit tests left out: no GoogleTest sources in /usr/src/googletest (libgtest-dev)")
else()
  okl_m32_probe()
endif()

# The compile and link options of a 32-bit target: the project's warnings, no AddressSanitizer.
function(okl_m32_options target)
  get_target_property(copts ${target} COMPILE_OPTIONS)
  get_target_property(lopts ${target} LINK_OPTIONS)
  foreach(v copts lopts)
    if(NOT ${v})
      set(${v} "")
    endif()
    list(FILTER ${v} EXCLUDE REGEX "^-fsanitize")
  endforeach()
  list(PREPEND copts -m32)
  list(PREPEND lopts -m32)
  if(OKL_SANITIZE)
    list(APPEND copts -fsanitize=undefined -fno-sanitize-recover=all)
    list(APPEND lopts -fsanitize=undefined)
  endif()
  set_target_properties(${target} PROPERTIES COMPILE_OPTIONS "${copts}" LINK_OPTIONS "${lopts}")
endfunction()

if(OKL_M32 AND NOT TARGET okl_gtest_m32)
  set(g ${OKL_GTEST_SOURCE_DIR}/googletest)
  add_library(okl_gtest_m32 STATIC ${g}/src/gtest-all.cc ${g}/src/gtest_main.cc)
  target_include_directories(okl_gtest_m32 SYSTEM PUBLIC ${g}/include PRIVATE ${g})
  target_link_libraries(okl_gtest_m32 PUBLIC Threads::Threads)
  okl_m32_options(okl_gtest_m32)
endif()

# okl_m32_gtest(name SOURCES ... [INCLUDES ...] [TIMEOUT s]): a GoogleTest program built
# with -m32 from the sources given (nothing of the 64-bit libraries is linked), registered
# as a CTest test; nothing when 32-bit programs cannot be built or run here.
function(okl_m32_gtest name)
  cmake_parse_arguments(A "" "TIMEOUT" "SOURCES;INCLUDES" ${ARGN})
  if(NOT OKL_M32)
    return()
  endif()
  add_executable(${name} ${A_SOURCES})
  target_include_directories(${name} PRIVATE ${A_INCLUDES})
  target_link_libraries(${name} PRIVATE okl_gtest_m32 Threads::Threads)
  okl_m32_options(${name})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  add_test(NAME ${name} COMMAND ${OKL_M32_EMULATOR} $<TARGET_FILE:${name}>)
  if(A_TIMEOUT)
    okl_test_timeout(${name} ${A_TIMEOUT})
  else()
    okl_test_timeout(${name} 600)
  endif()
  set_tests_properties(${name} PROPERTIES ENVIRONMENT
    "OKL_SOURCE_DIR=${CMAKE_SOURCE_DIR};OKL_BUILD_DIR=${CMAKE_BINARY_DIR}")
endfunction()
