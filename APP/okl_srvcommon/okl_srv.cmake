# Helpers of the control servers' folders (APP/okl_streamd, okl_dgramd, okl_seriald,
# okl_relayd): the shared static library and the link to the ASCII protocol library.
include_guard(GLOBAL)

# okl_srvcommon itself is added by APP/CMakeLists.txt like every APP folder; targets are
# linked by name, so the folders' order does not matter.
# libokl_cmdset is defined in APP/zi7100, a folder read after the servers' folders; the
# link is made once every folder has been read. Until that library exists the servers are
# linked to the tests' stand-in protocol library of the same name (LD_LIBRARY_PATH picks
# the library at run time either way).
function(okl_srv_link_cmdset tgt)
  # A deferred call reads its arguments when it runs: the name is written into it now.
  cmake_language(EVAL CODE
    "cmake_language(DEFER DIRECTORY [[${CMAKE_SOURCE_DIR}]] CALL _okl_srv_link_cmdset_now [[${tgt}]])")
endfunction()

function(_okl_srv_link_cmdset_now tgt)
  if(TARGET okl_cmdset)
    target_link_libraries(${tgt} PRIVATE okl_cmdset)
  else()
    message(STATUS "${tgt}: libokl_cmdset is not built yet; linked to the tests' stand-in")
    target_link_libraries(${tgt} PRIVATE okl_srv_stub_prtl)
  endif()
endfunction()

# okl_srv_sbx_tests(prefix): every <prefix>_sbx_*.cpp of the calling folder is a sandbox
# test (simulated chassis, private network) of the servers.
function(okl_srv_sbx_tests prefix)
  if(NOT TARGET okl_xbar)
    return()
  endif()
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${prefix}_sbx_*.cpp)
  foreach(t ${tests})
    get_filename_component(n ${t} NAME_WE)
    okl_gtest(${n} SOURCES ${t} LIBS okl_xbar SANDBOX TIMEOUT 300)
    target_include_directories(${n} PRIVATE ${CMAKE_SOURCE_DIR}/APP/okl_srvcommon/tests
                               ${CMAKE_SOURCE_DIR}/SDK/okl_xbar_dll/tests ${CMAKE_SOURCE_DIR}/SDK/okl_hwsrv/tests)
    add_dependencies(${n} okl_streamd okl_dgramd okl_seriald okl_relayd okl_srv_stub_prtl okl_srv_nosym)
    foreach(dep okl_hwsrv okl_sim okl_simctl)
      if(TARGET ${dep})
        add_dependencies(${n} ${dep})
      endif()
    endforeach()
  endforeach()
endfunction()
