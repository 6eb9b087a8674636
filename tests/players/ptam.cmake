# Startrekker's AM synthesis compiled for the host: the core on its own, and through the
# ProTracker replay core (hardware calls recorded); the test modules come from
# scripts/make_stam.py.
vorlo_host_core_test(ptam_core_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ptam_core_test.cc ${CMAKE_SOURCE_DIR}/players/ptreplay/ptam.c
          ${CMAKE_SOURCE_DIR}/players/ptreplay/ptreplay.c
  INCLUDES ${CMAKE_SOURCE_DIR}/players/ptreplay ${CMAKE_SOURCE_DIR}/tests)
