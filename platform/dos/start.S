/* Program entry. DOS starts us with CS at the code segment, SS:SP at the
 * top of the data segment (both from our header) and DS = ES = the PSP. */
        .code16
        .section .text.entry, "ax"
        .globl  _start
_start:
        /* Until the machine is known to be a 386 under DOS 3 or later, only
         * 8086 instructions, and nothing but DOS is touched. */
        mov     %ss, %ax
        mov     %ax, %ds                /* the messages are in our data */
        call    check_cpu
        jc      too_old_cpu
        mov     $0x30, %ah              /* DOS version: AL major, AH minor */
        int     $0x21
        cmp     $3, %al
        jb      too_old_dos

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

/* Carry set on a CPU older than a 386. The flags' top four bits are
 * always set on an 8086 or 8088 and always clear on a 286 in real mode;
 * only a 386 or later keeps both settings. */
check_cpu:
        pushf
        pop     %cx
        mov     %cx, %ax
        and     $0x0FFF, %ax
        push    %ax
        popf
        pushf
        pop     %ax
        and     $0xF000, %ax
        cmp     $0xF000, %ax
        je      1f
        mov     %cx, %ax
        or      $0xF000, %ax
        push    %ax
        popf
        pushf
        pop     %ax
        push    %cx
        popf
        test    $0xF000, %ax
        jz      1f
        clc
        ret
1:      push    %cx
        popf
        stc
        ret

too_old_cpu:
        mov     $cpu_message, %dx
        jmp     refuse
too_old_dos:
        mov     $dos_message, %dx
refuse:
        mov     $0x09, %ah
        int     $0x21
        mov     $0x30, %ah
        int     $0x21
        cmp     $2, %al
        jb      1f
        mov     $0x4C01, %ax            /* exit status 1 */
        int     $0x21
1:      push    %es                     /* DOS 1 has no exit status: INT 20h at PSP:0 */
        xor     %ax, %ax
        push    %ax
        lret

/* The data segment, where the interrupt and critical-error entries can
 * find it before DS is known. Stored once at start-up. */
        .globl  dos_data_segment
dos_data_segment:
        .word   0

        .section .rodata.refusals, "a"
cpu_message:
        .ascii  "ORNAVEL needs an 80386 or later processor.\r\n$"
dos_message:
        .ascii  "ORNAVEL needs DOS 3.0 or later.\r\n$"

        .section .note.GNU-stack, "", @progbits
