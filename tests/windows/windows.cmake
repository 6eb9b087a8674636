# vorlo.exe, cross-built with mingw-w64 from these sources, run under wine against this build:
# same smoke tests, byte-identical WAV files, the data directory found next to the executable,
# and the WASAPI device layer. Skipped (exit 77) where mingw-w64 or wine is missing; kept out
# of the sanitizer pass, which would only build vorlo.exe a second time.
add_test(NAME windows_build_under_wine
  COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/run_wine_tests.sh
          ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR} $<TARGET_FILE:vorlo> ${CMAKE_BUILD_TYPE})
set_tests_properties(windows_build_under_wine PROPERTIES
  LABELS nosan
  SKIP_RETURN_CODE 77
  TIMEOUT 900)
