# The TFMX replay core compiled for the host, with its tests (hardware calls recorded); the
# song pairs come from scripts/make_tfmx.py.
add_executable(tfmxreplay_core_tests
  ${CMAKE_CURRENT_LIST_DIR}/tfmxreplay_core_test.cc
  ${CMAKE_SOURCE_DIR}/players/tfmx/tfmxreplay.c)
target_include_directories(tfmxreplay_core_tests PRIVATE ${CMAKE_SOURCE_DIR}/players/tfmx)
target_compile_definitions(tfmxreplay_core_tests PRIVATE VORLO_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
target_link_libraries(tfmxreplay_core_tests PRIVATE GTest::gtest GTest::gtest_main)
set_target_properties(tfmxreplay_core_tests PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
gtest_discover_tests(tfmxreplay_core_tests DISCOVERY_TIMEOUT 60)
