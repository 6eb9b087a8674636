# The TFMX replay core compiled for the host, with its tests (hardware calls recorded); the
# song pairs come from scripts/make_tfmx.py.
vorlo_host_core_test(tfmxreplay_core_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tfmxreplay_core_test.cc ${CMAKE_SOURCE_DIR}/players/tfmx/tfmxreplay.c
  INCLUDES ${CMAKE_SOURCE_DIR}/players/tfmx)
