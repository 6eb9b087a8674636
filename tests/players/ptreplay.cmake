# The ProTracker replay core compiled for the host, with its tests (hardware calls recorded).
add_executable(ptreplay_core_tests
  ${CMAKE_CURRENT_LIST_DIR}/ptreplay_core_test.cc
  ${CMAKE_SOURCE_DIR}/players/ptreplay/ptreplay.c
  ${CMAKE_SOURCE_DIR}/players/ptreplay/ptam.c)
target_include_directories(ptreplay_core_tests PRIVATE ${CMAKE_SOURCE_DIR}/players/ptreplay)
target_link_libraries(ptreplay_core_tests PRIVATE GTest::gtest GTest::gtest_main)
set_target_properties(ptreplay_core_tests PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
gtest_discover_tests(ptreplay_core_tests DISCOVERY_TIMEOUT 60)
