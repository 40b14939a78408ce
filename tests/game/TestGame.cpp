// A stand-in for a running game, for the tests of memory writing. It holds:
//  - a buffer at an address below 4 GiB (a data line's plain address);
//  - a value in its own image (a global), found as MODULE+offset whatever the
//    image's load address (the program is built to move: a PIE on Linux, a
//    dynamic-base image on Windows);
//  - a value at the end of a chain of two heap pointers, as a game keeps its
//    objects: a global pointer in the image points to a heap block whose
//    pointer at +8 points to a heap block whose value lies at +4, so
//    [[MODULE+CHAIN]+8]+4 is the value.
// Its first output line says where all of these are, as hex numbers:
//   ADDR <buffer> BASE <image base> VALUE <value's offset in the image>
//   CHAIN <offset of the global pointer in the image> AT <the chained value>
//   FUNC <offset of the score function in the image> SCORE <offset of the score>
// The score function is code a game would have: it reads the score through
// a RIP-relative operand and adds a constant,
//   8B 05 <disp32>        mov eax, [rip + score]
//   05 34 12 5A 5A        add eax, 5A5A1234
//   C3                    ret
// and a bonus function beside it differs in the constant's last byte (5B), so
// the bytes 05 34 12 5A match in two places. Built with KELDO_GAME_UPDATE, the
// game is its next version: the same code and data at other offsets.
// The value in the image starts as 11 22 33 44 55 66 77 88, the chained value
// as A1 A2 A3 A4. Then it answers commands on its input, one a line:
//   dump N         prints the buffer's first N bytes as hex digits
//   peek ADDR N    prints N bytes at the address ADDR (hex) as hex digits
//   chain move     moves the chained value to a new heap block (its bytes go
//                  with it; the old block stays as it was), prints "AT <addr>"
//   chain null     clears the pointer at +8, prints "AT 0"
//   score          calls the score function, prints "SCORE <its result>"
//   exit           ends it (so does the end of the input)
// The buffer starts as the bytes 00 01 02 … FF repeated.
#ifdef _WIN32
#include <windows.h>
#else
#include <sys/mman.h>
#endif

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#ifndef _WIN32
// The start of the program's image, placed by the linker; in a PIE the
// address the image was loaded at.
extern "C" const char __executable_start[];
#endif

#if KELDO_GAME_UPDATE
#define KELDO_GAME_CODE_PAD "0x3000"
#define KELDO_GAME_DATA_PAD "0x2340"
#else
#define KELDO_GAME_CODE_PAD "0x10"
#define KELDO_GAME_DATA_PAD "0x10"
#endif

// Written in assembly so its bytes are the same whatever the compiler does.
asm(".text\n"
    ".skip " KELDO_GAME_CODE_PAD ", 0xCC\n"
    ".globl keldo_game_score\n"
    "keldo_game_score:\n"
    "  movl keldo_score(%rip), %eax\n"
    "  .byte 0x05, 0x34, 0x12, 0x5A, 0x5A\n"
    "  ret\n"
    ".globl keldo_game_bonus\n"
    "keldo_game_bonus:\n"
    "  movl keldo_score(%rip), %eax\n"
    "  .byte 0x05, 0x34, 0x12, 0x5A, 0x5B\n"
    "  ret\n"
    ".data\n"
    ".skip " KELDO_GAME_DATA_PAD ", 0\n"
    ".globl keldo_score\n"
    "keldo_score:\n"
    "  .long 0x100\n"
    ".text\n");
extern "C" unsigned keldo_game_score();
extern "C" unsigned keldo_game_bonus();
extern "C" unsigned keldo_score;

namespace {

constexpr std::size_t kBufferBytes = 64 * 1024;

// The chain's blocks, laid out alike in a 32-bit and a 64-bit build.
struct Inner {
    std::uint32_t before;
    unsigned char value[4];  // +4
};
struct Outer {
    std::uint32_t first[2];
    Inner* inner;  // +8
};

}  // namespace

// Globals the compiler must keep in the image as they are.
extern "C" {
volatile unsigned char keldo_image_value[8] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
Outer* volatile keldo_chain_root = nullptr;
}

namespace {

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

std::uintptr_t ImageBase() {
#ifdef _WIN32
    return reinterpret_cast<std::uintptr_t>(::GetModuleHandleW(nullptr));
#else
    return reinterpret_cast<std::uintptr_t>(__executable_start);
#endif
}

std::uintptr_t Where(const volatile void* p) { return reinterpret_cast<std::uintptr_t>(p); }

std::uintptr_t ChainedValue() {
    Inner* inner = keldo_chain_root->inner;
    return inner ? Where(inner->value) : 0;
}

void PrintHex(const volatile unsigned char* bytes, unsigned long n) {
    std::string hex;
    for (unsigned long i = 0; i < n; ++i) {
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02X", bytes[i]);
        hex += pair;
    }
    std::printf("%s\n", hex.c_str());
}

}  // namespace

int main() {
    unsigned char* buffer = LowBuffer();
    if (!buffer) return 3;
    for (std::size_t i = 0; i < kBufferBytes; ++i) buffer[i] = static_cast<unsigned char>(i);
    keldo_chain_root = new Outer{{0x0BADF00D, 0x0BADF00D}, new Inner{0x0BADF00D, {0xA1, 0xA2, 0xA3, 0xA4}}};
    const std::uintptr_t base = ImageBase();
    std::printf("ADDR %08lX BASE %" PRIXPTR " VALUE %" PRIXPTR " CHAIN %" PRIXPTR " AT %" PRIXPTR " FUNC %" PRIXPTR
                " SCORE %" PRIXPTR "\n",
                static_cast<unsigned long>(Where(buffer)), base, Where(keldo_image_value) - base,
                Where(&keldo_chain_root) - base, ChainedValue(), reinterpret_cast<std::uintptr_t>(&keldo_game_score) - base,
                Where(&keldo_score) - base);
    std::fflush(stdout);
    char line[256];
    while (std::fgets(line, sizeof line, stdin)) {
        unsigned long n = 0;
        std::uintptr_t at = 0;
        if (std::sscanf(line, "dump %lu", &n) == 1) {
            PrintHex(buffer, n > kBufferBytes ? kBufferBytes : n);
        } else if (std::sscanf(line, "peek %" SCNxPTR " %lu", &at, &n) == 2) {
            PrintHex(reinterpret_cast<const volatile unsigned char*>(at), n);
        } else if (std::strncmp(line, "chain move", 10) == 0) {
            Inner* old = keldo_chain_root->inner;
            Inner* moved = new Inner(old ? *old : Inner{0x0BADF00D, {0xA1, 0xA2, 0xA3, 0xA4}});
            keldo_chain_root->inner = moved;
            std::printf("AT %" PRIXPTR "\n", ChainedValue());
        } else if (std::strncmp(line, "chain null", 10) == 0) {
            keldo_chain_root->inner = nullptr;
            std::printf("AT 0\n");
        } else if (std::strncmp(line, "score", 5) == 0) {
            std::printf("SCORE %X\n", keldo_game_score());
        } else if (std::strncmp(line, "bonus", 5) == 0) {
            std::printf("SCORE %X\n", keldo_game_bonus());
        } else if (std::strncmp(line, "exit", 4) == 0) {
            break;
        }
        std::fflush(stdout);
    }
    return 0;
}
