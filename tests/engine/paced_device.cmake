# A sound card for the live-play tests: an ALSA plug-in that plays at real time, runs dry
# when its writer falls behind and can fail after a number of frames (alsa_paced_pcm.c).
if(NOT WIN32)
  add_library(vorlo_paced_pcm MODULE ${CMAKE_CURRENT_LIST_DIR}/alsa_paced_pcm.c)
  # PIC selects the symbol versioning that ALSA expects of a plug-in loaded at run time
  target_compile_definitions(vorlo_paced_pcm PRIVATE PIC)
  target_link_libraries(vorlo_paced_pcm PRIVATE ALSA::ALSA)
  set_target_properties(vorlo_paced_pcm PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
  add_dependencies(vorlo_tests vorlo_paced_pcm)
  target_compile_definitions(vorlo_tests PRIVATE VORLO_PACED_PCM="$<TARGET_FILE:vorlo_paced_pcm>")
endif()
