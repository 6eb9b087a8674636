# The plug-ins' software mixer compiled for the host, against a plain reference.
add_executable(mixer_tests
  ${CMAKE_CURRENT_LIST_DIR}/mixer_test.cc
  ${CMAKE_SOURCE_DIR}/players/runtime/mixer.c)
target_include_directories(mixer_tests PRIVATE ${CMAKE_SOURCE_DIR}/players/runtime)
target_link_libraries(mixer_tests PRIVATE GTest::gtest GTest::gtest_main)
set_target_properties(mixer_tests PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
gtest_discover_tests(mixer_tests DISCOVERY_TIMEOUT 60)
