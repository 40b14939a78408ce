// keldo show: the loader run headless, and what it showed, as text or JSON.
#pragma once
#include <iosfwd>
#include <string>
#include <tuple>
#include <vector>

#include "ui/headless/Headless.h"

namespace keldo {

class Program;

// What one load showed, gathered for printing.
struct ShowResult {
    const char* format = nullptr;
    const char* target = nullptr;
    bool accepted = false;
    std::vector<ui::headless::RecordedMessage> messages;
    std::vector<std::string> dataLines;
    // Set when the file needs the registry and this system has none.
    bool registryMissing = false;
    // Window values as (name, JSON value, text value) triples; empty when no window.
    std::string windowName;
    std::vector<std::tuple<std::string, std::string, std::string>> windowValues;
};

// Opens the file through the main window's loader, as the user would.
ShowResult LoadCodeFile(ui::headless::HeadlessToolkit& toolkit, Program& program, const std::string& path);
// A message box on one line: "[title] text (icon)", line breaks as " / ".
std::string MessageLine(const ui::headless::RecordedMessage& m);
// Message boxes as a JSON list of {text, title, icon}.
void PrintJsonMessages(const std::vector<ui::headless::RecordedMessage>& messages, std::ostream& out);
// The show object's members, without the closing brace (apply adds its own).
void PrintJsonMembers(const ShowResult& r, std::ostream& out);
void PrintJson(const ShowResult& r, std::ostream& out);
void PrintText(const ShowResult& r, std::ostream& out);

}  // namespace keldo
