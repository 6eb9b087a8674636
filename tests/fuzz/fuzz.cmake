# Inputs that once made vorlo fail, found by the fuzz targets (fuzz/), replayed through the
# same target code in every build: regressions/<target>/ holds one file per finding.
# The trace target runs the real single-step printer of the library instead of the budget.
set(VORLO_FUZZ_TARGETS load_file hunk select cpu play_module play_player disasm trace ptpack)
foreach(t ${VORLO_FUZZ_TARGETS})
  set(budget ${CMAKE_SOURCE_DIR}/fuzz/step_budget.cpp)
  if(t STREQUAL "trace")
    set(budget)
  endif()
  add_executable(fuzz_replay_${t}
    ${CMAKE_SOURCE_DIR}/fuzz/${t}_fuzz.cpp
    ${budget}
    ${CMAKE_CURRENT_LIST_DIR}/replay_main.cc)
  target_include_directories(fuzz_replay_${t} PRIVATE ${CMAKE_SOURCE_DIR}/fuzz ${CMAKE_SOURCE_DIR}/tests ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(fuzz_replay_${t} PRIVATE vorlo_core)
  target_compile_definitions(fuzz_replay_${t} PRIVATE VORLO_FUZZ_DATA="${VORLO_DATA_DIR}")
  set_target_properties(fuzz_replay_${t} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
  add_test(NAME fuzz_regressions_${t}
    COMMAND fuzz_replay_${t} ${CMAKE_CURRENT_LIST_DIR}/regressions/${t})
  set_tests_properties(fuzz_regressions_${t} PROPERTIES LABELS fuzz TIMEOUT 300)
endforeach()
# The replay cores' targets replay on the core alone: its C sources, no emulator.
function(vorlo_core_fuzz_replay name dir)
  add_executable(fuzz_replay_${name} ${CMAKE_SOURCE_DIR}/fuzz/${name}_fuzz.cpp ${ARGN}
    ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/replay_main.cc)
  target_include_directories(fuzz_replay_${name} PRIVATE ${dir} ${CMAKE_SOURCE_DIR}/players/runtime)
  set_target_properties(fuzz_replay_${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
  add_test(NAME fuzz_regressions_${name}
    COMMAND fuzz_replay_${name} ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/regressions/${name})
  set_tests_properties(fuzz_regressions_${name} PROPERTIES LABELS fuzz TIMEOUT 300)
endfunction()
vorlo_core_fuzz_replay(med_core ${CMAKE_SOURCE_DIR}/players/med ${CMAKE_SOURCE_DIR}/players/med/medreplay.c)
vorlo_core_fuzz_replay(fc_core ${CMAKE_SOURCE_DIR}/players/fc
  ${CMAKE_SOURCE_DIR}/players/fc/fcreplay.c ${CMAKE_SOURCE_DIR}/players/fc/fcwaves.c)
vorlo_core_fuzz_replay(okt_core ${CMAKE_SOURCE_DIR}/players/okta ${CMAKE_SOURCE_DIR}/players/okta/oktreplay.c)
vorlo_core_fuzz_replay(digi_core ${CMAKE_SOURCE_DIR}/players/digi ${CMAKE_SOURCE_DIR}/players/digi/digireplay.c)
vorlo_core_fuzz_replay(dbm_core ${CMAKE_SOURCE_DIR}/players/dbm ${CMAKE_SOURCE_DIR}/players/dbm/dbmreplay.c)
vorlo_core_fuzz_replay(tfmx_core ${CMAKE_SOURCE_DIR}/players/tfmx ${CMAKE_SOURCE_DIR}/players/tfmx/tfmxreplay.c)
vorlo_core_fuzz_replay(am_parse ${CMAKE_SOURCE_DIR}/players/ptreplay ${CMAKE_SOURCE_DIR}/players/ptreplay/ptam.c)

# The pipeline targets play with the ProTracker plug-in and the demo module.
foreach(dep player_protracker demo_module)
  if(TARGET ${dep})
    add_dependencies(fuzz_replay_play_module ${dep})
    add_dependencies(fuzz_replay_play_player ${dep})
    add_dependencies(fuzz_replay_trace ${dep})
  endif()
endforeach()

# A player whose routines never return: the first call ends at the run loop's budget of
# 50 000 000 instructions and stops the player; play-wav writes an empty WAV file and ends
# with status 1. Not run in the sanitizer build.
add_executable(runaway_check ${CMAKE_CURRENT_LIST_DIR}/runaway_check.cc)
set_target_properties(runaway_check PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
add_dependencies(runaway_check vorlo)
if(TARGET demo_module)
  add_dependencies(runaway_check demo_module)
endif()
add_test(NAME runaway_player_is_stopped_at_its_first_routine
  COMMAND runaway_check $<TARGET_FILE:vorlo> ${VORLO_DATA_DIR}/demo.mod ${CMAKE_BINARY_DIR}/runaway 10)
set_tests_properties(runaway_player_is_stopped_at_its_first_routine PROPERTIES LABELS "nosan" TIMEOUT 300)
