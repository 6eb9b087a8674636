# The disassembler cross-check compares with the 68000 toolchain's objdump.
target_compile_definitions(vorlo_tests PRIVATE VORLO_M68K_OBJDUMP="${M68K_OBJDUMP}")
