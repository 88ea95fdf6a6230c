/* Where things are on the boot disk and in memory. Shared by the boot
 * sector, the kernel and the host side that writes and reads the disk,
 * so it holds only plain definitions that the assembler also reads.
 *
 *   sector 0                  the boot sector
 *   sectors 1 - 128           the kernel's 64 KiB segment: its code, data
 *                             and stack, then the file store at 4000h
 *   sectors 129 - 416         the DOS program (an MZ executable)
 *
 * In memory the kernel's segment is 1000h; the program's PSP is at 2000h
 * and its load module right after it, so its file (header included) is
 * read to where the header's two paragraphs end at 2010h:0000. */
#pragma once

#define DISK_SECTOR_SIZE 512
#define KERNEL_SEGMENT 0x1000
#define KERNEL_LBA 1
#define KERNEL_SECTORS 128
#define STORE_OFFSET 0x4000
#define STORE_SIZE 0xC000
#define STORE_LBA (KERNEL_LBA + STORE_OFFSET / DISK_SECTOR_SIZE)
#define STORE_SECTORS (STORE_SIZE / DISK_SECTOR_SIZE)
#define PROGRAM_LBA (KERNEL_LBA + KERNEL_SECTORS)
#define PROGRAM_SECTORS 288
#define PSP_SEGMENT 0x2000
#define PROGRAM_HEADER_PARAGRAPHS 2
#define PROGRAM_FILE_SEGMENT (PSP_SEGMENT + 0x10 - PROGRAM_HEADER_PARAGRAPHS)
#define DISK_SECTORS (PROGRAM_LBA + PROGRAM_SECTORS)
