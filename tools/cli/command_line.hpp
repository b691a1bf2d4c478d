// What the commands' option declarations share.
#pragma once

#include <string>

#include <CLI/CLI.hpp>

namespace lesion::cli {

// An output path given empty would write nothing and say nothing of it.
inline const CLI::Validator& OutputPath() {
    static const CLI::Validator validator(
        [](std::string& text) { return text.empty() ? std::string("expected a path, not an empty one") : std::string(); },
        "PATH");
    return validator;
}

// A message as one line: OpenCV's span several.
inline std::string OneLine(std::string text) {
    for (char& c : text)
        if (c == '\n' || c == '\r') c = ' ';
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

}  // namespace lesion::cli
