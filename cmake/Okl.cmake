# Target helpers shared by every folder.
#
# The base library (okl_base) is compiled into every deliverable. Programs link it whole
# and export its symbols, so that the shared libraries they load use the program's own
# instance (one database connection and one card-UART descriptor per process).

set(OKL_SANDBOX ${CMAKE_SOURCE_DIR}/platform/okl_sandbox)

# okl_program(name SOURCES ... [LIBS ...])
function(okl_program name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_LIBS} -Wl,--whole-archive okl_base -Wl,--no-whole-archive
                        SQLite::SQLite3 Threads::Threads ${CMAKE_DL_LIBS})
  set_target_properties(${name} PROPERTIES ENABLE_EXPORTS ON)
endfunction()

# okl_shared_library(name SOURCES ... [LIBS ...]): a deliverable shared library that
# carries the base library (its symbols are interposed by the program's own copy).
function(okl_shared_library name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} SHARED ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_LIBS} -Wl,--whole-archive okl_base -Wl,--no-whole-archive
                        SQLite::SQLite3 Threads::Threads ${CMAKE_DL_LIBS})
  target_include_directories(${name} PUBLIC $<TARGET_PROPERTY:okl_base,INTERFACE_INCLUDE_DIRECTORIES>)
endfunction()

# okl_plugin(name SOURCES ... [LIBS ...]): a dlopen'ed plug-in; base-library symbols are
# left to the process that loads it.
function(okl_plugin name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} MODULE ${A_SOURCES})
  set_target_properties(${name} PROPERTIES PREFIX "")
  target_link_libraries(${name} PRIVATE ${A_LIBS})
  target_include_directories(${name} PRIVATE $<TARGET_PROPERTY:okl_base,INTERFACE_INCLUDE_DIRECTORIES>)
endfunction()

# A test's time limit, scaled like the tests' own waits: a busy machine (2 cores, other
# suites beside this one) runs every program several times slower, and the limit is only
# there to end a test that hangs. One of the longest tests also gets its cost, so that it
# starts early (OklTestCosts.cmake).
set(OKL_TEST_TIME_SCALE 3 CACHE STRING "Factor on every test's time limit")
function(okl_test_timeout test seconds)
  math(EXPR t "${seconds} * ${OKL_TEST_TIME_SCALE}")
  set_tests_properties(${test} PROPERTIES TIMEOUT ${t})
  if(DEFINED OKL_TEST_COST_${test})
    set_tests_properties(${test} PROPERTIES COST ${OKL_TEST_COST_${test}})
  endif()
endfunction()

# okl_gtest(name SOURCES ... [LIBS ...] [SANDBOX] [CHASSIS file] [TIMEOUT s])
# A GoogleTest binary registered as one CTest test. SANDBOX runs it inside the sandbox
# (fresh root, provided files, simulated chassis, private network).
function(okl_gtest name)
  cmake_parse_arguments(A "SANDBOX;NOSIM" "CHASSIS;TIMEOUT" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_LIBS} okl_testsupport_if
                        -Wl,--whole-archive okl_base -Wl,--no-whole-archive
                        GTest::gtest GTest::gtest_main SQLite::SQLite3 Threads::Threads ${CMAKE_DL_LIBS})
  set_target_properties(${name} PROPERTIES ENABLE_EXPORTS ON
                        RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  if(A_SANDBOX)
    set(opts --build ${CMAKE_BINARY_DIR})
    if(A_CHASSIS)
      list(APPEND opts --chassis ${A_CHASSIS})
    endif()
    if(A_NOSIM)
      list(APPEND opts --no-sim)
    endif()
    add_test(NAME ${name} COMMAND ${OKL_SANDBOX} ${opts} -- $<TARGET_FILE:${name}>)
  else()
    add_test(NAME ${name} COMMAND ${name})
  endif()
  if(A_TIMEOUT)
    okl_test_timeout(${name} ${A_TIMEOUT})
  else()
    okl_test_timeout(${name} 600)
  endif()
  set_tests_properties(${name} PROPERTIES ENVIRONMENT
    "OKL_SOURCE_DIR=${CMAKE_SOURCE_DIR};OKL_BUILD_DIR=${CMAKE_BINARY_DIR}")
endfunction()
