# The AHX / HivelyTracker replay core compiled for the host, with its tests (hardware calls
# recorded); the test modules come from scripts/make_ahx.py.
add_executable(ahxreplay_core_tests
  ${CMAKE_CURRENT_LIST_DIR}/ahxreplay_core_test.cc
  ${CMAKE_SOURCE_DIR}/players/ahx/ahxreplay.c
  ${CMAKE_SOURCE_DIR}/players/ahx/ahxsynth.c)
target_include_directories(ahxreplay_core_tests PRIVATE ${CMAKE_SOURCE_DIR}/players/ahx)
target_compile_definitions(ahxreplay_core_tests PRIVATE VORLO_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
target_link_libraries(ahxreplay_core_tests PRIVATE GTest::gtest GTest::gtest_main)
set_target_properties(ahxreplay_core_tests PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
gtest_discover_tests(ahxreplay_core_tests DISCOVERY_TIMEOUT 60)
