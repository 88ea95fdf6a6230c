/* Interrupt entries. The program's routines are plain C++ functions that
 * assume SS = DS = ES and a clear direction flag, while an interrupt may
 * arrive with DOS or the BIOS running on a stack of their own. Each entry
 * saves every register on the interrupted stack, moves to our private
 * stack (unless a nested entry is already on it), calls the routine and
 * puts everything back. The routines acknowledge the interrupt controller
 * themselves; the entry does not. */
        .code16
        .text

        .set    INTERRUPT_STACK_SIZE, 2048

/* Saves everything, loads our segments and moves to the private stack. */
.macro  enter_program
        pushal
        push    %ds
        push    %es
        push    %fs
        push    %gs
        mov     %cs:dos_data_segment, %ax
        mov     %ax, %ds
        mov     %ax, %es
        mov     %ss, %dx
        mov     %esp, %ebx
        cmpw    $0, interrupt_depth
        jne     1f
        mov     %ax, %ss                /* the next instruction runs before any interrupt */
        movl    $interrupt_stack_top, %esp
1:      incw    interrupt_depth
        push    %dx
        pushl   %ebx
        cld
.endm

/* Back to the interrupted stack; the registers are restored by the caller. */
.macro  leave_program
        popl    %ebx
        pop     %dx
        cli                             /* the routine may have enabled interrupts */
        decw    interrupt_depth
        mov     %dx, %ss
        mov     %ebx, %esp
        pop     %gs
        pop     %fs
        pop     %es
        pop     %ds
        popal
.endm

/* One entry per installable routine: the slot number picks the routine
 * from dos_interrupt_routines. */
.macro  interrupt_entry slot
        .globl  dos_interrupt_entry_\slot
dos_interrupt_entry_\slot:
        enter_program
        movl    $\slot, %esi
        calll   *dos_interrupt_routines(,%esi,4)
        leave_program
        iret
.endm

        interrupt_entry 0
        interrupt_entry 1
        interrupt_entry 2
        interrupt_entry 3

/* INT 24h: DOS calls it while a disk or device operation fails, with the
 * error code in DI, the device status in AX and the device header at BP:SI.
 * The C++ side records our handler's verdict and returns the answer for
 * DOS in AL. It may instead end the program (DOS then wants "terminate"):
 * dos_critical_error_abandon comes back here from anywhere below it. */
        .globl  dos_critical_error_entry
dos_critical_error_entry:
        mov     %ax, %cs:critical_ax
        mov     %di, %cs:critical_di
        mov     %bp, %cs:critical_bp
        mov     %si, %cs:critical_si
        enter_program
        movzwl  %cs:critical_si, %eax
        pushl   %eax
        movzwl  %cs:critical_bp, %eax
        pushl   %eax
        movzwl  %cs:critical_ax, %eax
        pushl   %eax
        movzbl  %cs:critical_di, %eax
        pushl   %eax
        movl    %esp, critical_unwind_esp
        calll   dos_critical_error
critical_error_answered:
        mov     %al, %cs:critical_answer
        add     $16, %esp
        leave_program
        mov     %cs:critical_answer, %al
        iret

        .globl  dos_critical_error_abandon
dos_critical_error_abandon:
        movl    critical_unwind_esp, %esp
        mov     $2, %al                 /* terminate */
        jmp     critical_error_answered

/* INT 0, the divide error: the C++ side ends the program and never comes
 * back (the faulting instruction would only fault again). */
        .globl  dos_divide_error_entry
dos_divide_error_entry:
        enter_program
        calll   dos_divide_error
1:      hlt
        jmp     1b

/* INT 23h (Ctrl-C, Ctrl-Break): ignored, so that those keys can never end
 * the program while its interrupt routine is installed. */
        .globl  dos_break_entry
dos_break_entry:
        iret

critical_ax:    .word 0
critical_di:    .word 0
critical_bp:    .word 0
critical_si:    .word 0
critical_answer: .byte 0

        .bss
        .balign 4
interrupt_stack:
        .space  INTERRUPT_STACK_SIZE
interrupt_stack_top:
interrupt_depth:
        .word   0
        .balign 4
critical_unwind_esp:
        .long   0

        .section .note.GNU-stack, "", @progbits
