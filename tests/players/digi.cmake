# The DigiBooster 1.x replay core compiled for the host, with its tests (hardware calls
# recorded); the test modules come from scripts/make_digi.py.
vorlo_host_core_test(digireplay_core_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/digireplay_core_test.cc ${CMAKE_SOURCE_DIR}/players/digi/digireplay.c
  INCLUDES ${CMAKE_SOURCE_DIR}/players/digi ${CMAKE_SOURCE_DIR}/players/runtime)
