# Fidelity of real music: every four-channel ProTracker module of Debian's tecnoballz-data,
# rendered for 30 s by vorlo and by openmpt123, must give the same loudness envelopes.
add_executable(fidelity_check ${CMAKE_CURRENT_LIST_DIR}/fidelity_check.cc)
set_target_properties(fidelity_check PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
add_dependencies(fidelity_check vorlo)
set(VORLO_FIDELITY_MODULES /usr/share/games/tecnoballz/musics CACHE PATH
    "Directory of the modules the fidelity test renders")
add_test(NAME fidelity_tecnoballz
  COMMAND fidelity_check $<TARGET_FILE:vorlo> ${VORLO_FIDELITY_MODULES} ${CMAKE_BINARY_DIR}/fidelity 30)
set_tests_properties(fidelity_tecnoballz PROPERTIES LABELS "fidelity;nosan" SKIP_RETURN_CODE 77 TIMEOUT 900)
