// Display-file texts as the saves write them, and files read back whole,
// for the tests, fuzz targets and tools that check what a save left.
#pragma once

#include <fstream>
#include <sstream>
#include <string>

namespace sim {

// The bytes a save of `text` puts on disk: each line feed as CR LF.
inline std::string as_saved(const std::string& text) {
    std::string bytes;
    for (char c : text) {
        bytes += c == '\n' ? std::string("\r\n") : std::string(1, c);
    }
    return bytes;
}

// `count` lines of text, each numbered and filled with `mark`, `width`
// of them: texts that differ everywhere, so that a mixture shows.
inline std::string numbered_lines(char mark, int count, int width = 40) {
    std::string text;
    for (int line = 0; line < count; ++line) {
        text += "@0F@ line " + std::to_string(line) + " " +
                std::string(static_cast<std::size_t>(width), mark) + "\n";
    }
    return text;
}

inline std::string file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream contents;
    contents << in.rdbuf();
    return contents.str();
}

}  // namespace sim
