# Inputs that once made vorlo fail, found by the fuzz targets (fuzz/), replayed through the
# same target code in every build: regressions/<target>/ holds one file per finding.
set(VORLO_FUZZ_TARGETS load_file hunk select cpu play_module play_player ptpack)
foreach(t ${VORLO_FUZZ_TARGETS})
  add_executable(fuzz_replay_${t}
    ${CMAKE_SOURCE_DIR}/fuzz/${t}_fuzz.cpp
    ${CMAKE_SOURCE_DIR}/fuzz/step_budget.cpp
    ${CMAKE_CURRENT_LIST_DIR}/replay_main.cc)
  target_include_directories(fuzz_replay_${t} PRIVATE ${CMAKE_SOURCE_DIR}/fuzz ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(fuzz_replay_${t} PRIVATE vorlo_core)
  target_compile_definitions(fuzz_replay_${t} PRIVATE VORLO_FUZZ_DATA="${VORLO_DATA_DIR}")
  set_target_properties(fuzz_replay_${t} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
  add_test(NAME fuzz_regressions_${t}
    COMMAND fuzz_replay_${t} ${CMAKE_CURRENT_LIST_DIR}/regressions/${t})
  set_tests_properties(fuzz_regressions_${t} PROPERTIES LABELS fuzz TIMEOUT 300)
endforeach()
# The pipeline targets play with the ProTracker plug-in and the demo module.
foreach(dep player_protracker demo_module)
  if(TARGET ${dep})
    add_dependencies(fuzz_replay_play_module ${dep})
    add_dependencies(fuzz_replay_play_player ${dep})
  endif()
endforeach()

# A player whose routines never return: play-wav still writes the whole WAV file, each call
# ending at the run loop's budget of 50 000 000 instructions. 0.02 s of audio are 13 such
# calls, several seconds of work; not run in the sanitizer build.
add_executable(runaway_check ${CMAKE_CURRENT_LIST_DIR}/runaway_check.cc)
set_target_properties(runaway_check PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
add_dependencies(runaway_check vorlo)
if(TARGET demo_module)
  add_dependencies(runaway_check demo_module)
endif()
add_test(NAME runaway_player_renders_complete_wav
  COMMAND runaway_check $<TARGET_FILE:vorlo> ${VORLO_DATA_DIR}/demo.mod ${CMAKE_BINARY_DIR}/runaway 0.02)
set_tests_properties(runaway_player_renders_complete_wav PROPERTIES LABELS "nosan" TIMEOUT 300)
