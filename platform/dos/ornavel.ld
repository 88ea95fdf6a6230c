/* The small-model MZ executable: a two-paragraph header that this script writes
 * itself, then the code segment (CS = load segment, offsets from 0), then
 * the data segment (DS = SS, offsets from 0) holding read-only data, the
 * constructor list, initialised data, .bss and the stack at its top.
 * No relocations: the program finds its segments in CS and SS at entry. */
OUTPUT_FORMAT(elf32-i386)
ENTRY(_start)

/* The size budget. A segment is 64 KiB; the stack needs its share of the
 * data segment, and the interrupt routine has a private stack in .bss. */
HEADER_SIZE = 32;                              /* 2 paragraphs, as the header says */
CODE_BUDGET = 0x10000;
STACK_RESERVE = 0x2000;
DATA_BUDGET = 0x10000 - STACK_RESERVE;

SECTIONS
{
    .header 0 : AT(0)
    {
        SHORT(0x5A4D)                          /* "MZ" */
        SHORT(__file_size % 512)               /* bytes in the last page */
        SHORT((__file_size + 511) / 512)       /* 512-byte pages */
        SHORT(0)                               /* relocations */
        SHORT(HEADER_SIZE / 16)                /* header paragraphs */
        SHORT(__extra_paragraphs)              /* minimum extra memory */
        SHORT(__extra_paragraphs)              /* maximum: exactly 64 KiB */
        SHORT(__code_paragraphs)               /* SS: the data segment */
        SHORT(0xFFFC)                          /* SP */
        SHORT(0)                               /* checksum */
        SHORT(_start)                          /* IP */
        SHORT(0)                               /* CS */
        SHORT(0x1C)                            /* relocation table offset: empty */
        SHORT(0)                               /* overlay number */
        . = HEADER_SIZE;                       /* the rest of the slot, zero */
    }

    .text 0 : AT(HEADER_SIZE)
    {
        KEEP(*(.text.entry))
        *(.text .text.*)
        . = ALIGN(16);
    }
    __code_size = SIZEOF(.text);
    __code_paragraphs = __code_size / 16;

    .rodata 0 : AT(HEADER_SIZE + __code_size)
    {
        *(.rodata .rodata.*)
    }
    .init_array :
    {
        . = ALIGN(4);
        __init_array_start = .;
        KEEP(*(SORT_BY_INIT_PRIORITY(.init_array.*)))
        KEEP(*(.init_array))
        __init_array_end = .;
    }
    .data :
    {
        *(.data .data.*)
        . = ALIGN(16);
    }
    __data_file_size = .;
    __file_size = HEADER_SIZE + __code_size + __data_file_size;
    __extra_paragraphs = (0x10000 - __data_file_size) / 16;

    .bss (NOLOAD) :
    {
        __bss_start = .;
        *(.bss .bss.*)
        *(COMMON)
        . = ALIGN(4);
        __bss_end = .;
    }

    /* Tables of dynamic linking; a static program must leave them empty. */
    .unwanted (NOLOAD) :
    {
        *(.got*) *(.plt*) *(.iplt*) *(.igot*) *(.rel*)
    }

    /DISCARD/ :
    {
        *(.comment) *(.note*) *(.eh_frame*) *(.gnu*) *(.fini_array*) *(.debug*)
    }
}

ASSERT(SIZEOF(.header) == HEADER_SIZE, "the MZ header must fill its slot exactly")
ASSERT(SIZEOF(.unwanted) == 0, "the program would need a dynamic linker")
ASSERT(__code_size <= CODE_BUDGET, "code segment over its 64 KiB budget")
ASSERT(__bss_end <= DATA_BUDGET, "data segment over its budget: data, .bss and the stack must fit in 64 KiB")
