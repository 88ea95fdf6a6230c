/* The kernel: one segment, code at offset 0 where the boot sector jumps,
 * then data, .bss and the stack, all below the file store. */
OUTPUT_FORMAT(elf32-i386)
ENTRY(_start)

/* STORE_OFFSET of disk_layout.h: the file store's place in the segment. */
STORE_OFFSET = 0x4000;

SECTIONS
{
    .text 0 :
    {
        KEEP(*(.text.entry))
        *(.text .text.*)
    }
    .rodata : { *(.rodata .rodata.*) }
    .data : { *(.data .data.*) }
    .bss (NOLOAD) :
    {
        __bss_start = .;
        *(.bss .bss.*)
        *(COMMON)
        . = ALIGN(4);
        __bss_end = .;
    }
    .unwanted (NOLOAD) : { *(.got*) *(.plt*) *(.iplt*) *(.igot*) *(.rel*) *(.init_array*) }
    /DISCARD/ :
    {
        *(.comment) *(.note*) *(.eh_frame*) *(.gnu*) *(.fini_array*) *(.debug*)
    }
}

ASSERT(__bss_end <= STORE_OFFSET, "the kernel must end below its file store")
ASSERT(SIZEOF(.unwanted) == 0, "the kernel must need no dynamic linking and no constructors")
