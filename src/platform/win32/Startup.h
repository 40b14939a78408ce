// What the entry points of the Windows build need from the system, without
// the system's headers: the thread's COM apartment and the console's code page.
#pragma once
#include <string>
#include <vector>

namespace keldo::win32 {

// The shell (the help document) may use COM, which wants a single-threaded
// apartment on the thread that calls it; entered for the object's lifetime.
class ComApartment {
public:
    ComApartment();
    ~ComApartment();
    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;

private:
    bool m_entered;
};

// Console output in UTF-8, so Japanese text reaches a UTF-8 console whole.
void UseUtf8Console();

// The command line's arguments (UTF-16 from the system) as UTF-8, without the program's name.
std::vector<std::string> Utf8Arguments(int argc, wchar_t** argv);

// The first argument as a full path (relative to the current folder, as a
// shortcut's "start in" folder gives it), UTF-8; empty when there is none.
// Dropping several files on the program gives several: the first is the one.
std::string FirstArgumentAsFullPath(int argc, wchar_t** argv);

}  // namespace keldo::win32
