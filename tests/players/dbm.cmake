# The DigiBooster Pro replay core compiled for the host, with its tests (hardware calls
# recorded); the test modules come from scripts/make_dbm.py.
vorlo_host_core_test(dbmreplay_core_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/dbmreplay_core_test.cc ${CMAKE_SOURCE_DIR}/players/dbm/dbmreplay.c
  INCLUDES ${CMAKE_SOURCE_DIR}/players/dbm ${CMAKE_SOURCE_DIR}/players/runtime)
