/* The workload image: code and constants from 0x200000, entry first. */
ENTRY(work_start)
SECTIONS {
    . = 0x200000;
    .text : { *(.text.start) *(.text .text.*) }
    .rodata : { *(.rodata .rodata.*) }
    .data : { *(.data .data.*) }
    /DISCARD/ : { *(.comment) *(.note*) *(.eh_frame*) }
}
