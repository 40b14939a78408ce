// A stand-in for a running game, for the tests of memory writing: it holds a
// buffer at an address below 4 GiB (data lines address 32 bits), prints that
// address on its first output line ("ADDR 1234ABCD"), and answers commands on
// its input, one a line:
//   dump N   prints the buffer's first N bytes as hex digits
//   exit     ends it (so does the end of the input)
// The buffer starts as the bytes 00 01 02 … FF repeated.
#ifdef _WIN32
#include <windows.h>
#else
#include <sys/mman.h>
#endif

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr std::size_t kBufferBytes = 64 * 1024;

// The buffer. On Linux it is followed by as much address space that cannot be
// written, so a write running past the buffer's end fails there.
unsigned char* LowBuffer() {
    // Try fixed places low in the address space until one is free.
    for (std::uintptr_t at = 0x10000000; at < 0xF0000000u; at += 0x01000000) {
#ifdef _WIN32
        void* p = ::VirtualAlloc(reinterpret_cast<void*>(at), kBufferBytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
        if (p) return static_cast<unsigned char*>(p);
#else
        void* p = ::mmap(reinterpret_cast<void*>(at), 2 * kBufferBytes, PROT_NONE,
                         MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
        if (p != MAP_FAILED && ::mprotect(p, kBufferBytes, PROT_READ | PROT_WRITE) == 0)
            return static_cast<unsigned char*>(p);
#endif
    }
    return nullptr;
}

}  // namespace

int main() {
    unsigned char* buffer = LowBuffer();
    if (!buffer) return 3;
    for (std::size_t i = 0; i < kBufferBytes; ++i) buffer[i] = static_cast<unsigned char>(i);
    std::printf("ADDR %08lX\n", static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(buffer)));
    std::fflush(stdout);
    char line[256];
    while (std::fgets(line, sizeof line, stdin)) {
        unsigned long n = 0;
        if (std::sscanf(line, "dump %lu", &n) == 1) {
            if (n > kBufferBytes) n = kBufferBytes;
            std::string hex;
            for (unsigned long i = 0; i < n; ++i) {
                char pair[3];
                std::snprintf(pair, sizeof pair, "%02X", buffer[i]);
                hex += pair;
            }
            std::printf("%s\n", hex.c_str());
            std::fflush(stdout);
        } else if (std::strncmp(line, "exit", 4) == 0) {
            break;
        }
    }
    return 0;
}
