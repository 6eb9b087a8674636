# vorlo listen driven by keys in a pseudo-terminal over a sound device paced at real time.
add_test(NAME cli_listen_terminal
  COMMAND python3 ${CMAKE_CURRENT_LIST_DIR}/listen_terminal_test.py $<TARGET_FILE:vorlo> ${CMAKE_SOURCE_DIR})
set_tests_properties(cli_listen_terminal PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 120 RUN_SERIAL TRUE)
