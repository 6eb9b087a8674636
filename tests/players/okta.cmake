# The Oktalyzer replay core compiled for the host, with its tests (hardware calls recorded);
# the test modules come from scripts/make_okta.py.
vorlo_host_core_test(oktreplay_core_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/oktreplay_core_test.cc ${CMAKE_SOURCE_DIR}/players/okta/oktreplay.c
  INCLUDES ${CMAKE_SOURCE_DIR}/players/okta ${CMAKE_SOURCE_DIR}/players/runtime)
