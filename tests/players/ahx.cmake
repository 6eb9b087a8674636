# The AHX / HivelyTracker replay core compiled for the host, with its tests (hardware calls
# recorded); the test modules come from scripts/make_ahx.py.
vorlo_host_core_test(ahxreplay_core_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ahxreplay_core_test.cc ${CMAKE_SOURCE_DIR}/players/ahx/ahxreplay.c
          ${CMAKE_SOURCE_DIR}/players/ahx/ahxsynth.c
  INCLUDES ${CMAKE_SOURCE_DIR}/players/ahx)
