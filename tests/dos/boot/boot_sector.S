/* The boot sector: the BIOS loads it at 0000:7C00 with the boot drive in
 * DL. It reads the kernel's segment and the DOS program into memory with
 * the BIOS's extended disk reads (one sector a call, which every BIOS
 * takes) and jumps to the kernel with DL still the boot drive. */
#include "tests/dos/boot/disk_layout.h"

        .code16
        .section .text
        .globl  _start
_start:
        cli
        xor     %ax, %ax
        mov     %ax, %ds
        mov     %ax, %ss
        mov     $0x7C00, %sp
        sti
        cld
        mov     %dl, boot_drive

        mov     $KERNEL_LBA, %di
        mov     $KERNEL_SEGMENT, %bx
        mov     $KERNEL_SECTORS, %cx
        call    read_sectors
        mov     $PROGRAM_LBA, %di
        mov     $PROGRAM_FILE_SEGMENT, %bx
        mov     $PROGRAM_SECTORS, %cx
        call    read_sectors

        mov     boot_drive, %dl
        ljmp    $KERNEL_SEGMENT, $0

/* Reads CX sectors from LBA DI on to BX:0000, a sector a call. */
read_sectors:
        mov     %di, packet_lba
        mov     %bx, packet_segment
        mov     $packet, %si
        mov     $0x42, %ah
        mov     boot_drive, %dl
        int     $0x13
        jc      disk_error
        inc     %di
        add     $DISK_SECTOR_SIZE / 16, %bx
        loop    read_sectors
        ret

disk_error:
        mov     $message, %si
1:      lodsb
        test    %al, %al
        jz      2f
        mov     $0x0E, %ah
        xor     %bx, %bx
        int     $0x10
        jmp     1b
2:      cli
        hlt
        jmp     2b

message:
        .asciz  "Boot disk: read error"
boot_drive:
        .byte   0

/* The disk address packet of INT 13h AH=42h. */
        .balign 4
packet:
        .byte   16, 0
        .word   1                       /* sectors */
        .word   0                       /* offset */
packet_segment:
        .word   0
packet_lba:
        .word   0, 0, 0, 0

        .org    510
        .word   0xAA55

        .section .note.GNU-stack, "", @progbits
