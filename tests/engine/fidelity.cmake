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

# The early trackers: the real 15-instrument files of the shared collection and generated files
# with each tracker's traits, against openmpt123 and xmp. The judge after '=' is the reference
# that follows the format's description where the two disagree (none: neither does).
find_package(Python3 COMPONENTS Interpreter)
if(Python3_Interpreter_FOUND)
  set(VORLO_OLD_FIXTURES ${CMAKE_BINARY_DIR}/old_fixtures)
  set(old_fixture_args
    "ust.mod|ust"
    "ust_tempo100.mod|ust --tempo 100"
    "st.mod|st"
    "st_as_found.mod|st --junk-names --stale-orders --cut 300"
    "mst.mod|mst --pad 700"
    "song.sfx|sfx"
    "song2.sfx|sfx2")
  set(old_fixture_files)
  foreach(entry ${old_fixture_args})
    string(REPLACE "|" ";" parts "${entry}")
    list(GET parts 0 name)
    list(GET parts 1 args)
    separate_arguments(args)
    add_custom_command(OUTPUT ${VORLO_OLD_FIXTURES}/${name}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${VORLO_OLD_FIXTURES}
      COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/scripts/make_old_mod.py ${args} ${VORLO_OLD_FIXTURES}/${name}
      DEPENDS ${CMAKE_SOURCE_DIR}/scripts/make_old_mod.py ${CMAKE_SOURCE_DIR}/scripts/make_demo_mod.py
      COMMENT "Writing the fixture ${name}")
    list(APPEND old_fixture_files ${VORLO_OLD_FIXTURES}/${name})
  endforeach()
  add_custom_target(old_fixtures ALL DEPENDS ${old_fixture_files})
  set(shared_modules ${CMAKE_SOURCE_DIR}/../shared/modules)
  # openmpt123 follows the descriptions for Ultimate Soundtracker's tempo byte (120 is the
  # 50 Hz default; xmp reads it as a ProTracker tempo) and for the 15-instrument loops (the loop
  # part only; xmp plays from the start). With another tempo byte, and for SoundFX's timer,
  # neither keeps the CIA's exact rate: openmpt123 rounds it, xmp reads the byte as a tempo.
  add_test(NAME fidelity_early_trackers
    COMMAND fidelity_check --references $<TARGET_FILE:vorlo> ${CMAKE_BINARY_DIR}/fidelity_old 30
      ${shared_modules}/lepeltheme.mod=openmpt ${shared_modules}/Crepequs.mod=openmpt
      ${VORLO_OLD_FIXTURES}/ust.mod=openmpt ${VORLO_OLD_FIXTURES}/ust_tempo100.mod=none
      ${VORLO_OLD_FIXTURES}/st.mod=openmpt ${VORLO_OLD_FIXTURES}/st_as_found.mod=openmpt
      ${VORLO_OLD_FIXTURES}/mst.mod=openmpt ${VORLO_OLD_FIXTURES}/song.sfx=none
      ${VORLO_OLD_FIXTURES}/song2.sfx=none)
  set_tests_properties(fidelity_early_trackers PROPERTIES LABELS "fidelity;nosan" SKIP_RETURN_CODE 77 TIMEOUT 600)
endif()
