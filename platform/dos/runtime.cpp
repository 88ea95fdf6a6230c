// The few library functions the program and the compiler call, written
// for size: there is no C library on this target. The compiler may call
// memcpy, memmove, memset and memcmp by itself even when freestanding;
// the string functions are those the program uses. Copies and fills are
// string instructions (ES = DS throughout), which also keeps the compiler
// from turning a loop here back into a call of the function itself.
#include <cstddef>

extern "C" {

void* memcpy(void* to, const void* from, std::size_t count) {
    void* cursor = to;
    asm volatile("addr32 rep movsb" : "+D"(cursor), "+S"(from), "+c"(count) : : "memory");
    return to;
}

void* memmove(void* to, const void* from, std::size_t count) {
    auto* t = static_cast<unsigned char*>(to);
    auto* f = static_cast<const unsigned char*>(from);
    if (t <= f || t >= f + count) return memcpy(to, from, count);
    // Overlapping with the target above: copy from the last byte down.
    void* last_to = t + count - 1;
    const void* last_from = f + count - 1;
    asm volatile("std\n\taddr32 rep movsb\n\tcld" : "+D"(last_to), "+S"(last_from), "+c"(count) : : "memory");
    return to;
}

void* memset(void* to, int value, std::size_t count) {
    void* cursor = to;
    asm volatile("addr32 rep stosb" : "+D"(cursor), "+c"(count) : "a"(value) : "memory");
    return to;
}

int memcmp(const void* a, const void* b, std::size_t count) {
    auto* p = static_cast<const unsigned char*>(a);
    auto* q = static_cast<const unsigned char*>(b);
    for (; count > 0; --count, ++p, ++q)
        if (*p != *q) return *p - *q;
    return 0;
}

void* memchr(const void* bytes, int value, std::size_t count) {
    auto* p = static_cast<const unsigned char*>(bytes);
    for (; count > 0; --count, ++p)
        if (*p == static_cast<unsigned char>(value)) return const_cast<unsigned char*>(p);
    return nullptr;
}

std::size_t strlen(const char* s) {
    std::size_t length = 0;
    while (s[length] != '\0')
        ++length;
    return length;
}

std::size_t strnlen(const char* s, std::size_t limit) {
    std::size_t length = 0;
    while (length < limit && s[length] != '\0')
        ++length;
    return length;
}

int strcmp(const char* a, const char* b) {
    auto* p = reinterpret_cast<const unsigned char*>(a);
    auto* q = reinterpret_cast<const unsigned char*>(b);
    for (; *p != '\0' && *p == *q; ++p, ++q) {
    }
    return *p - *q;
}

char* strcpy(char* to, const char* from) {
    return static_cast<char*>(memcpy(to, from, strlen(from) + 1));
}

char* strcat(char* to, const char* from) {
    strcpy(to + strlen(to), from);
    return to;
}
}
