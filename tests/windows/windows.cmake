# vorlo.exe, cross-built with mingw-w64 from these sources, run under wine against this build:
# same smoke tests, byte-identical WAV files, the data directory found next to the executable,
# and the WASAPI device layer. Skipped (exit 77) where mingw-w64 or wine is missing; kept out
# of the sanitizer pass, which would only build vorlo.exe a second time. It plays through wine's
# sound layer and counts underruns, so it runs alone.
add_test(NAME windows_build_under_wine
  COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/run_wine_tests.sh
          ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR} $<TARGET_FILE:vorlo> ${CMAKE_BUILD_TYPE})
set_tests_properties(windows_build_under_wine PROPERTIES
  LABELS nosan
  SKIP_RETURN_CODE 77
  RUN_SERIAL TRUE
  TIMEOUT 900)

# A player of our own for the comparison, independent of the bundled ones.
if(COMMAND vorlo_m68k_executable)
  vorlo_m68k_executable(windows_tone_player OUTPUT ${CMAKE_BINARY_DIR}/m68k/windows_tone.hunk
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tone_player.S)
endif()
