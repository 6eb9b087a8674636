# 68000 toolchain: Debian's m68k cross compiler and binutils, our own runtime for
# what gcc may call, and elf2hunk, which turns the linked ELF file into an
# AmigaDOS hunk executable.
#
#   vorlo_m68k_executable(<target> OUTPUT <hunk file> SOURCES <.s/.S/.c ...>
#                         [LINKER_SCRIPT <file>])
#
# compiles C with -mcpu=68000 -O2 -ffreestanding -fno-pic -nostdlib -fno-builtin
# (assembler sources with the same driver), links with the runtime at address 0
# keeping the relocations, and converts. libgcc is never linked: Debian builds it
# for the 68020.

find_program(M68K_GCC m68k-linux-gnu-gcc)
find_program(M68K_AS m68k-linux-gnu-as)
find_program(M68K_LD m68k-linux-gnu-ld)
find_program(M68K_OBJDUMP m68k-linux-gnu-objdump)
if(NOT M68K_GCC OR NOT M68K_AS OR NOT M68K_LD OR NOT M68K_OBJDUMP)
  message(FATAL_ERROR
    "68000 cross tools not found (m68k-linux-gnu-gcc, m68k-linux-gnu-as, m68k-linux-gnu-ld, "
    "m68k-linux-gnu-objdump). Install the Debian packages gcc-m68k-linux-gnu and "
    "binutils-m68k-linux-gnu.")
endif()

set(VORLO_M68K_DIR ${CMAKE_CURRENT_LIST_DIR})
set(VORLO_M68K_FLAGS -mcpu=68000 -O2 -ffreestanding -fno-pic -nostdlib -fno-builtin -Wall)

# The plug-in runtime a player written in C links besides arith.S and mem.S: the OS and host
# calls, the host-area services and the CIA-B timer (players/include/eplib.h).
set(VORLO_PLAYER_RUNTIME
    ${VORLO_M68K_DIR}/../players/runtime/epcalls.S
    ${VORLO_M68K_DIR}/../players/runtime/host.c
    ${VORLO_M68K_DIR}/../players/runtime/ciatimer.c)
# The software mixer of more voices than Paula's channels (players/runtime/mixer.h), for the
# plug-ins that mix: vorlo_player(<Name> SOURCES ... ${VORLO_PLAYER_MIXER}).
set(VORLO_PLAYER_MIXER ${VORLO_M68K_DIR}/../players/runtime/mixer.c
    ${VORLO_M68K_DIR}/../players/runtime/mixloop.S
    ${VORLO_M68K_DIR}/../players/runtime/mixout.c)

add_executable(elf2hunk ${CMAKE_SOURCE_DIR}/tools/elf2hunk/elf2hunk.cpp)
set_target_properties(elf2hunk PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})

function(vorlo_m68k_executable target)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "OUTPUT;LINKER_SCRIPT" "SOURCES")
  if(NOT ARG_OUTPUT OR NOT ARG_SOURCES)
    message(FATAL_ERROR "vorlo_m68k_executable(${target}): OUTPUT and SOURCES are required")
  endif()
  if(ARG_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "vorlo_m68k_executable(${target}): unknown arguments ${ARG_UNPARSED_ARGUMENTS}")
  endif()
  set(script ${VORLO_M68K_DIR}/m68k.ld)
  if(ARG_LINKER_SCRIPT)
    get_filename_component(script ${ARG_LINKER_SCRIPT} ABSOLUTE)
  endif()
  get_filename_component(output ${ARG_OUTPUT} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_BINARY_DIR})
  get_filename_component(rt_dir ${VORLO_M68K_DIR}/../players/runtime ABSOLUTE)
  get_filename_component(inc_dir ${VORLO_M68K_DIR}/../players/include ABSOLUTE)
  set(objdir ${CMAKE_CURRENT_BINARY_DIR}/${target}.m68k)

  set(objects)
  set(index 0)
  # The runtime comes last on the link line, so that the first source begins the code.
  foreach(src ${ARG_SOURCES} ${rt_dir}/arith.S ${rt_dir}/mem.S)
    get_filename_component(abs ${src} ABSOLUTE)
    get_filename_component(name ${src} NAME)
    get_filename_component(ext ${src} LAST_EXT)
    set(obj ${objdir}/${index}_${name}.o)
    if(ext STREQUAL ".s")
      add_custom_command(OUTPUT ${obj}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${objdir}
        COMMAND ${M68K_GCC} ${VORLO_M68K_FLAGS} -I${inc_dir} -c ${abs} -o ${obj}
        DEPENDS ${abs}
        COMMENT "m68k: assembling ${name}" VERBATIM)
    else()
      add_custom_command(OUTPUT ${obj}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${objdir}
        COMMAND ${M68K_GCC} ${VORLO_M68K_FLAGS} -I${inc_dir} -I${rt_dir} -MD -MF ${obj}.d -c ${abs} -o ${obj}
        DEPENDS ${abs}
        DEPFILE ${obj}.d
        COMMENT "m68k: compiling ${name}" VERBATIM)
    endif()
    list(APPEND objects ${obj})
    math(EXPR index "${index} + 1")
  endforeach()

  set(elf ${objdir}/${target}.elf)
  get_filename_component(outdir ${output} DIRECTORY)
  add_custom_command(OUTPUT ${elf}
    COMMAND ${M68K_LD} -q -e 0 --no-warn-rwx-segments --no-warn-execstack -T ${script} -o ${elf} ${objects}
    DEPENDS ${objects} ${script}
    COMMENT "m68k: linking ${target}" VERBATIM)
  add_custom_command(OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${outdir}
    COMMAND $<TARGET_FILE:elf2hunk> ${elf} ${output}
    DEPENDS ${elf} elf2hunk
    COMMENT "m68k: converting ${target} to a hunk executable" VERBATIM)
  add_custom_target(${target} ALL DEPENDS ${output})
  set_target_properties(${target} PROPERTIES VORLO_M68K_ELF ${elf} VORLO_M68K_OBJECTS "${objects}"
                                             VORLO_M68K_OUTPUT ${output})
  set_property(GLOBAL APPEND PROPERTY VORLO_M68K_TARGETS ${target})
endfunction()
