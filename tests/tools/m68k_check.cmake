# The instruction check of every 68000 object the build compiled: none may hold an
# instruction the 68000 does not have. A 68020 sample object must be refused, so
# that a check that finds nothing can not pass.
get_property(m68k_targets GLOBAL PROPERTY VORLO_M68K_TARGETS)
set(m68k_objects)
foreach(t ${m68k_targets})
  get_target_property(objs ${t} VORLO_M68K_OBJECTS)
  list(APPEND m68k_objects ${objs})
endforeach()
set(m68020_obj ${CMAKE_CURRENT_BINARY_DIR}/m68020_sample.o)
add_custom_command(OUTPUT ${m68020_obj}
  COMMAND ${M68K_GCC} -mcpu=68020 -c ${CMAKE_CURRENT_SOURCE_DIR}/tools/m68020_sample.s -o ${m68020_obj}
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tools/m68020_sample.s VERBATIM)
add_custom_target(m68k_m68020_sample ALL DEPENDS ${m68020_obj})
add_test(NAME m68k_code_uses_68000_instructions_only
  COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${M68K_OBJDUMP} "-DOBJECTS=${m68k_objects}"
          -P ${CMAKE_SOURCE_DIR}/cmake/m68k_check.cmake)
add_test(NAME m68k_check_refuses_68020_code
  COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${M68K_OBJDUMP} -DOBJECTS=${m68020_obj}
          -P ${CMAKE_SOURCE_DIR}/cmake/m68k_check.cmake)
set_tests_properties(m68k_check_refuses_68020_code PROPERTIES WILL_FAIL TRUE)

# The tests load the 68000 programs: build them with the test executable.
if(m68k_targets)
  add_dependencies(vorlo_tests ${m68k_targets})
endif()
