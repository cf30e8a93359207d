// The program run in a pseudo-terminal made by script (util-linux), without
// a display, and its output without the terminal's escape sequences.
#pragma once

#include "ImagingRun.h"

#include <regex>
#include <string>
#include <vector>

namespace Tovra::Testing {

inline std::string withoutEscapes(const std::string& text)
{
    static const std::regex escapes("\x1b(\\[[0-9;?]*[A-Za-z]|\\][^\x07]*\x07|[()][A-Za-z0-9])");
    return std::regex_replace(text, escapes, "");
}

// What was drawn between returns and line ends, escapes left out.
struct TerminalPiece {
    std::string text;
    bool endsLine; // followed by a line end, not drawn over
};

inline std::vector<TerminalPiece> terminalPieces(const std::string& output)
{
    std::vector<TerminalPiece> pieces;
    const std::string text = withoutEscapes(output);
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find_first_of("\r\n", at);
        if (end == std::string::npos)
            end = text.size();
        std::size_t next = end;
        while (next < text.size() && text[next] == '\r')
            ++next;
        pieces.push_back({text.substr(at, end - at), next < text.size() && text[next] == '\n'});
        at = end + 1;
    }
    return pieces;
}

// The switches as one shell word list, in the folder, with its machine
// description, on a terminal of that many columns.
inline ProgramResult runInTerminal(const ProgramFolder& folder, const std::string& switches, int columns = 160)
{
    folder.write("run.sh", "stty cols " + std::to_string(columns) + "; cd " + quoted(folder.path()) +
                               " && DISPLAY= WAYLAND_DISPLAY= TOVRA_MACHINE=" + quoted(folder.file("machine.txt")) +
                               " exec " + quoted(TOVRA_PROGRAM_PATH) + " " + switches + "\n");
    return runTool({"script", "-qefc", "sh " + quoted(folder.file("run.sh")), "/dev/null"});
}

} // namespace Tovra::Testing
