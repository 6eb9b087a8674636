# Fails when the workload holds anything a plain 68000 cannot run: words the
# 68000 disassembler does not know, or scaled index registers.
execute_process(COMMAND ${OBJDUMP} -d -m m68k:68000 ${ELF} OUTPUT_VARIABLE listing RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "check68000: objdump failed on ${ELF}")
endif()
string(REGEX MATCHALL "\t[.]short[^\n]*|[*][248][)][^\n]*" bad "${listing}")
if(bad)
  message(FATAL_ERROR "check68000: instructions outside the 68000 set in ${ELF}: ${bad}")
endif()
