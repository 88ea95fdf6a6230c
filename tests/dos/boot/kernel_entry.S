/* The kernel's entries. Code, data and stack share one segment (the boot
 * sector jumps to its offset 0), so CS-relative addresses reach the data
 * whatever DS holds. */
#include "tests/dos/boot/disk_layout.h"

        .code16

/* With interrupts off: the kernel's segments, and its stack from the top. */
.macro  kernel_segments_and_stack
        mov     %cs, %ax
        mov     %ax, %ds
        mov     %ax, %es
        mov     %ax, %ss
        movl    $kernel_stack_top, %esp
        cld
.endm

        .section .text.entry, "ax"
        .globl  _start
_start:
        cli
        kernel_segments_and_stack
        mov     $__bss_start, %di
        mov     $__bss_end, %cx
        sub     %di, %cx
        xor     %al, %al
        rep     stosb
        sti
        movzbl  %dl, %eax
        pushl   %eax
        calll   kernel_main             /* never returns */

/* INT 21h. As DOS does, the call runs with interrupts enabled, on a stack
 * of the kernel's own: the program's interrupt routines may arrive in the
 * middle of it. The caller's registers are kept in dos_caller (all 32 bits:
 * DOS leaves the upper halves alone), dos_service works on them, and the
 * carry flag it chose goes into the flags the IRET restores. */
        .globl  dos_entry
dos_entry:
        sti
        movl    %eax, %cs:dos_caller + 0
        movl    %ebx, %cs:dos_caller + 4
        movl    %ecx, %cs:dos_caller + 8
        movl    %edx, %cs:dos_caller + 12
        movl    %esi, %cs:dos_caller + 16
        movl    %edi, %cs:dos_caller + 20
        movl    %ebp, %cs:dos_caller + 24
        mov     %ds, %cs:dos_caller + 28
        mov     %es, %cs:dos_caller + 30
        mov     %ss, %cs:caller_ss
        movl    %esp, %cs:caller_esp
        mov     %cs, %ax
        mov     %ax, %ss                /* the next instruction runs before any interrupt */
        movl    $kernel_stack_top, %esp
        mov     %ax, %ds
        mov     %ax, %es
        cld
        calll   dos_service
        cli
        mov     %cs:caller_ss, %ss
        movl    %cs:caller_esp, %esp
        mov     %sp, %bp                /* IP, CS, FLAGS of the caller */
        andw    $0xFFFE, 4(%bp)
        cmpb    $0, %cs:dos_carry
        je      1f
        orw     $1, 4(%bp)
1:      movl    %cs:dos_caller + 0, %eax
        movl    %cs:dos_caller + 4, %ebx
        movl    %cs:dos_caller + 8, %ecx
        movl    %cs:dos_caller + 12, %edx
        movl    %cs:dos_caller + 16, %esi
        movl    %cs:dos_caller + 20, %edi
        movl    %cs:dos_caller + 24, %ebp
        mov     %cs:dos_caller + 28, %ds
        mov     %cs:dos_caller + 30, %es
        iret

/* INT 20h: the old way to end, as AH=4Ch with status 0. */
        .globl  dos_end_entry
dos_end_entry:
        movl    $0x4C00, %eax
        jmp     dos_entry

/* INT 23h as DOS leaves it for a program that installs none: the Ctrl-C
 * ends the program. */
        .globl  dos_break_default
dos_break_default:
        cli
        kernel_segments_and_stack
        sti
        calll   ended_by_ctrl_c         /* never returns */

/* INT 24h as a DOS without a handler of the program's: fail the call. */
        .globl  dos_critical_default
dos_critical_default:
        mov     $3, %al
        iret

/* INT 3, where the freed memory of an ended program leads: whatever came
 * here would have crashed a PC. Recorded, and the machine ends. */
        .globl  dos_crash_entry
dos_crash_entry:
        cli
        kernel_segments_and_stack
        calll   machine_crashed

/* run_program(psp, cs, ip, ss, sp): starts the loaded program as DOS
 * does, DS = ES = its PSP; the kernel's own stack is left behind. */
        .globl  run_program
run_program:
        cli
        movl    4(%esp), %eax
        movl    8(%esp), %ebx
        movl    12(%esp), %ecx
        movl    16(%esp), %edx
        movl    20(%esp), %esi
        mov     %dx, %ss
        movl    %esi, %esp
        mov     %ax, %ds
        mov     %ax, %es
        push    %bx
        push    %cx
        xorl    %eax, %eax
        xorl    %ebx, %ebx
        xorl    %ecx, %ecx
        xorl    %edx, %edx
        xorl    %esi, %esi
        xorl    %edi, %edi
        xorl    %ebp, %ebp
        sti
        lretw

        .globl  dos_caller
        .globl  dos_carry
dos_caller:
        .space  32
dos_carry:
        .byte   0
        .balign 4
caller_esp:
        .long   0
caller_ss:
        .word   0

        .bss
        .balign 16
kernel_stack:
        .space  4096
kernel_stack_top:

        .section .note.GNU-stack, "", @progbits
