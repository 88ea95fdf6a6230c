# Prints how much of each segment an executable uses, from the symbols the
# linker script defines (the script itself refuses a build over budget),
# and the size of the executable file. The same line goes to REPORT, so
# that a check can hold the documentation to what the build made.
#   cmake -DNM=nm -DELF=NAME.elf -DEXE=path/NAME.EXE -DREPORT=path/NAME.size -P report_size.cmake
execute_process(COMMAND ${NM} ${ELF} OUTPUT_VARIABLE symbols COMMAND_ERROR_IS_FATAL ANY)
foreach(name __code_size __data_file_size __bss_end DATA_BUDGET)
  string(REGEX MATCH "([0-9a-f]+) [A-Za-z] ${name}\n" found "${symbols}")
  math(EXPR ${name} "0x${CMAKE_MATCH_1}")
endforeach()
math(EXPR stack "65536 - ${__bss_end}")
file(SIZE ${EXE} exe_size)
get_filename_component(exe_name ${EXE} NAME)
string(CONCAT report "${exe_name}: ${exe_size} bytes; code segment ${__code_size} of 65536 bytes; "
  "data segment ${__bss_end} of ${DATA_BUDGET} (${__data_file_size} initialised); "
  "${stack} left for the stack")
message(STATUS "${report}")
file(WRITE ${REPORT} "${report}\n")
