# The plug-ins' software mixer compiled for the host, against a plain reference.
vorlo_host_core_test(mixer_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/mixer_test.cc ${CMAKE_SOURCE_DIR}/players/runtime/mixer.c
  INCLUDES ${CMAKE_SOURCE_DIR}/players/runtime)
