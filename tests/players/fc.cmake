# The Future Composer replay core compiled for the host, with its tests (hardware calls
# recorded); the test songs come from scripts/make_fc.py.
add_executable(fcreplay_core_tests
  ${CMAKE_CURRENT_LIST_DIR}/fcreplay_core_test.cc
  ${CMAKE_SOURCE_DIR}/players/fc/fcreplay.c
  ${CMAKE_SOURCE_DIR}/players/fc/fcwaves.c)
target_include_directories(fcreplay_core_tests PRIVATE ${CMAKE_SOURCE_DIR}/players/fc ${CMAKE_SOURCE_DIR}/tests)
target_compile_definitions(fcreplay_core_tests PRIVATE
  VORLO_SOURCE_DIR="${CMAKE_SOURCE_DIR}" VORLO_BINARY_DIR="${CMAKE_BINARY_DIR}" VORLO_EXE="$<TARGET_FILE:vorlo>")
target_link_libraries(fcreplay_core_tests PRIVATE GTest::gtest GTest::gtest_main)
set_target_properties(fcreplay_core_tests PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
gtest_discover_tests(fcreplay_core_tests DISCOVERY_TIMEOUT 60)

# Fidelity of the development songs against tfmx2wav (envelope correlation and level).
add_test(NAME fidelity_fc COMMAND bash ${CMAKE_SOURCE_DIR}/bench/fc_fidelity.sh ${CMAKE_BINARY_DIR} 30 --check)
set_tests_properties(fidelity_fc PROPERTIES LABELS "fidelity;nosan" SKIP_RETURN_CODE 77 TIMEOUT 300)
