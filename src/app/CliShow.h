// keldo show: the loader run as the open action runs it, and what it showed,
// as text or JSON.
#pragma once
#include <iosfwd>
#include <string>
#include <tuple>
#include <vector>

#include "codefile/DclKeldo.h"
#include "platform/Services.h"
#include "resources/Message.h"

namespace keldo {

// The registryNote of a system that has no registry at all (no Wine prefix).
constexpr int kNoRegistry = 1228;

// What one load showed, gathered for printing.
struct ShowResult {
    const char* format = nullptr;
    const char* target = nullptr;
    bool accepted = false;
    std::vector<Message> messages;
    std::vector<std::string> dataLines;
    // Set when the file needs the registry and it cannot be used that way;
    // registryNote is the string that says why.
    bool registryMissing = false;
    int registryNote = 0;
    // Window values as (name, JSON value, text value) triples; empty when no window.
    std::string windowName;
    std::vector<std::tuple<std::string, std::string, std::string>> windowValues;
    // The code file as the interpreter left it.
    DclKeldo::CodeFile file;
};

// Reads, recognises and interprets the file as the open action does, for a
// system of the given family ("WINDOWS_NT/2000", ...).
ShowResult LoadCodeFile(platform::Services& services, const std::string& path, const std::string& hostOsName);
// A message box on one line: "[title] text (icon)", line breaks as " / ".
std::string MessageLine(const Message& m);
// Message boxes as a JSON list of {text, title, icon}.
void PrintJsonMessages(const std::vector<Message>& messages, std::ostream& out);
// The show object's members, without the closing brace (apply adds its own).
void PrintJsonMembers(const ShowResult& r, std::ostream& out);
void PrintJson(const ShowResult& r, std::ostream& out);
void PrintText(const ShowResult& r, std::ostream& out);

}  // namespace keldo
