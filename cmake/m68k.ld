/* Layout of 68000 executables before conversion to the hunk format: one code
   section (the .entry header first, then code and read-only data), one data
   section and one BSS section, all linked from address 0. */
OUTPUT_FORMAT("elf32-m68k")
OUTPUT_ARCH(m68k)
SECTIONS
{
  . = 0;
  .text : {
    KEEP(*(.entry))
    *(.text .text.*)
    *(.rodata .rodata.* .gnu.linkonce.r.*)
    . = ALIGN(4);
  }
  .data : ALIGN(4) {
    *(.data .data.* .gnu.linkonce.d.*)
    . = ALIGN(4);
  }
  .bss : ALIGN(4) {
    *(.bss .bss.* .gnu.linkonce.b.* COMMON)
    . = ALIGN(4);
  }
  /DISCARD/ : { *(.comment) *(.note*) *(.eh_frame*) *(.gnu.attributes) }
}
