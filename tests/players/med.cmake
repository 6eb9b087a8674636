# The MED replay core compiled for the host, with its tests (hardware calls recorded); the
# test modules come from scripts/make_med.py.
add_executable(medreplay_core_tests
  ${CMAKE_CURRENT_LIST_DIR}/medreplay_core_test.cc
  ${CMAKE_SOURCE_DIR}/players/med/medreplay.c)
target_include_directories(medreplay_core_tests PRIVATE ${CMAKE_SOURCE_DIR}/players/med)
target_compile_definitions(medreplay_core_tests PRIVATE VORLO_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
target_link_libraries(medreplay_core_tests PRIVATE GTest::gtest GTest::gtest_main)
set_target_properties(medreplay_core_tests PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
gtest_discover_tests(medreplay_core_tests DISCOVERY_TIMEOUT 60)

# Fidelity of a generated module of sampled instruments and effects against xmp's Paula mixer.
add_test(NAME fidelity_med
  COMMAND bash ${CMAKE_SOURCE_DIR}/bench/med_fidelity.sh ${CMAKE_BINARY_DIR} 30 --check)
set_tests_properties(fidelity_med PROPERTIES LABELS "fidelity;nosan" SKIP_RETURN_CODE 77 TIMEOUT 300)
