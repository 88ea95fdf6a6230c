/* The boot sector runs where the BIOS puts it, 0000:7C00, and is exactly
 * one sector with its signature at the end. */
OUTPUT_FORMAT(elf32-i386)
ENTRY(_start)
SECTIONS
{
    .text 0x7C00 : { *(.text) }
    /* Tables of dynamic linking: the sector must leave them empty. */
    .unwanted (NOLOAD) : { *(.got*) *(.plt*) *(.iplt*) *(.igot*) *(.rel*) }
    /DISCARD/ : { *(.note*) *(.comment) }
}
ASSERT(SIZEOF(.text) == 512, "the boot sector must be one sector")
ASSERT(SIZEOF(.unwanted) == 0, "the boot sector would need a dynamic linker")
