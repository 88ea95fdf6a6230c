/* Program entry. DOS starts us with CS at the code segment, SS:SP at the
 * top of the data segment (both from our header) and DS = ES = the PSP. */
        .code16
        .section .text.entry, "ax"
        .globl  _start
_start:
        cli
        mov     %es, %bx                /* the PSP, kept for the program */
        mov     %ss, %ax
        mov     %ax, %ds
        mov     %ax, %es                /* the compiler takes ES = DS for string instructions */
        mov     %ax, %cs:dos_data_segment
        movl    $0xFFFC, %esp           /* the compiler addresses through all of ESP */
        sti
        cld

        mov     $__bss_start, %di
        mov     $__bss_end, %cx
        sub     %di, %cx
        xor     %al, %al
        rep     stosb
        mov     %bx, dos_psp_segment

        calll   dos_platform_start

        /* Static constructors in link order: com1 must exist before Node1. */
        mov     $__init_array_start, %si
1:      cmp     $__init_array_end, %si
        jae     2f
        calll   *(%si)
        add     $4, %si
        jmp     1b
2:
        calll   main
        pushl   %eax
        calll   _Z12program_exiti        /* program_exit(int) */

/* The data segment, where the interrupt and critical-error entries can
 * find it before DS is known. Stored once at start-up. */
        .globl  dos_data_segment
dos_data_segment:
        .word   0

        .section .note.GNU-stack, "", @progbits
