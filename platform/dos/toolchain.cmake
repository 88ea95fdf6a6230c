# The 16-bit DOS target: the host GNU compiler in its -m16 mode (32-bit code
# with operand-size prefixes, runnable in real mode on a 386 or later),
# linked by our own script into a small-model MZ executable.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR i386)

find_program(DOS_CXX NAMES g++-12 g++ REQUIRED)
find_program(DOS_CC NAMES gcc-12 gcc REQUIRED)
set(CMAKE_CXX_COMPILER ${DOS_CXX})
set(CMAKE_ASM_COMPILER ${DOS_CC})

# Nothing can be linked before our own start-up code and script exist.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

# -fno-pie: Debian's default PIE would address data through a GOT.
# -march=i386: nothing newer than the 386 may reach the code.
# -mpreferred-stack-boundary=2: the stack is only ever 4-byte aligned.
set(CMAKE_CXX_FLAGS_INIT
  "-m16 -march=i386 -ffreestanding -fno-exceptions -fno-rtti \
-fno-threadsafe-statics -fno-asynchronous-unwind-tables -fno-unwind-tables \
-fno-stack-protector -fcf-protection=none -fno-pic -fno-pie \
-mpreferred-stack-boundary=2 -ffunction-sections -fdata-sections")
set(CMAKE_ASM_FLAGS_INIT "-m32")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-m32 -nostdlib -static -no-pie -Wl,--gc-sections -Wl,--no-check-sections -Wl,-m,elf_i386 -Wl,--orphan-handling=error -Wl,--build-id=none")
