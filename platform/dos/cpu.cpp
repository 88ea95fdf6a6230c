// The PC itself: I/O ports, the interrupt flag, HLT, and the interrupt
// vector table as the program sees it.
//
// A vector holds a far address, but the program's routines are near C++
// functions. setvect therefore points the vector at one of a few assembly
// entries, each bound to a slot of dos_interrupt_routines. getvect answers
// with the C++ routine when the vector holds one of our entries, and
// otherwise with a callable stand-in for the foreign routine found there
// (a BIOS or DOS handler), which setvect recognises and puts back as the
// far address it was. There are four entries and four stand-ins, where the
// program needs one of each: past that, setvect leaves the vector as it
// was and getvect answers null for a further foreign routine.
#include "platform/cpu.h"

#include "platform/dos/dos_call.h"

std::uint8_t inportb(std::uint16_t port) {
    std::uint8_t value;
    asm volatile("inb %w1, %0" : "=a"(value) : "Nd"(port));
    return value;
}

void outportb(std::uint16_t port, std::uint8_t value) {
    asm volatile("outb %0, %w1" : : "a"(value), "Nd"(port));
}

void disable() {
    asm volatile("cli" : : : "memory");
}

void enable() {
    asm volatile("sti" : : : "memory");
}

void wait_for_interrupt() {
    // The caller's interrupt flag is kept: with interrupts off, HLT would
    // never wake, so they are on for the wait and then as they were.
    asm volatile("pushfl\n\tsti\n\thlt\n\tpopfl" : : : "memory");
}

// ---- our entries --------------------------------------------------------

enum { ENTRY_SLOTS = 4, FOREIGN_SLOTS = 4 };

extern "C" {
interrupt_handler dos_interrupt_routines[ENTRY_SLOTS];
void dos_interrupt_entry_0();
void dos_interrupt_entry_1();
void dos_interrupt_entry_2();
void dos_interrupt_entry_3();
}

static void (*const entry_of_slot[ENTRY_SLOTS])() = {
    dos_interrupt_entry_0,
    dos_interrupt_entry_1,
    dos_interrupt_entry_2,
    dos_interrupt_entry_3,
};
static int vector_of_slot[ENTRY_SLOTS] = {-1, -1, -1, -1};

static int slot_of_entry(far_address address) {
    for (int slot = 0; slot < ENTRY_SLOTS; ++slot) {
        far_address entry = dos_entry_address(entry_of_slot[slot]);
        if (address.offset == entry.offset && address.segment == entry.segment) return slot;
    }
    return -1;
}

// ---- foreign routines -----------------------------------------------------

static far_address foreign_address[FOREIGN_SLOTS];
static int foreign_in_use;

// Calls a foreign routine as the CPU would: flags pushed, far call, IRET.
static void call_foreign(int slot) {
    far_address* target = &foreign_address[slot];
    asm volatile("pushfw\n\t"
                 "lcallw *(%0)"
                 :
                 : "r"(target)
                 : "memory", "cc", "eax", "ecx", "edx");
}

template <int slot>
static void foreign_routine() {
    call_foreign(slot);
}

static const interrupt_handler foreign_routine_of_slot[FOREIGN_SLOTS] = {
    foreign_routine<0>,
    foreign_routine<1>,
    foreign_routine<2>,
    foreign_routine<3>,
};

static interrupt_handler stand_in_for(far_address address) {
    for (int slot = 0; slot < foreign_in_use; ++slot)
        if (foreign_address[slot].offset == address.offset &&
            foreign_address[slot].segment == address.segment)
            return foreign_routine_of_slot[slot];
    if (foreign_in_use == FOREIGN_SLOTS) return nullptr;
    foreign_address[foreign_in_use] = address;
    return foreign_routine_of_slot[foreign_in_use++];
}

static int foreign_slot_of(interrupt_handler handler) {
    for (int slot = 0; slot < foreign_in_use; ++slot)
        if (foreign_routine_of_slot[slot] == handler) return slot;
    return -1;
}

// ---- the interface ----------------------------------------------------------

interrupt_handler getvect(int vector) {
    far_address address = dos_read_vector(vector);
    int slot = slot_of_entry(address);
    if (slot >= 0) return dos_interrupt_routines[slot];
    if (address.segment == 0 && address.offset == 0) return nullptr;
    return stand_in_for(address);
}

static void release_slot_of_vector(int vector) {
    for (int slot = 0; slot < ENTRY_SLOTS; ++slot)
        if (vector_of_slot[slot] == vector) {
            vector_of_slot[slot] = -1;
            dos_interrupt_routines[slot] = nullptr;
        }
}

static int slot_for_vector(int vector) {
    for (int slot = 0; slot < ENTRY_SLOTS; ++slot)
        if (vector_of_slot[slot] == vector) return slot;
    for (int slot = 0; slot < ENTRY_SLOTS; ++slot)
        if (vector_of_slot[slot] < 0) return slot;
    return -1;
}

void setvect(int vector, interrupt_handler handler) {
    int foreign = foreign_slot_of(handler);
    if (handler == nullptr || foreign >= 0) {
        far_address address = handler ? foreign_address[foreign] : far_address{0, 0};
        dos_write_vector(vector, address);
        release_slot_of_vector(vector);
        return;
    }
    int slot = slot_for_vector(vector);
    if (slot < 0) return;
    vector_of_slot[slot] = vector;
    dos_interrupt_routines[slot] = handler;
    dos_write_vector(vector, dos_entry_address(entry_of_slot[slot]));
}
