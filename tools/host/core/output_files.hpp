// The files one command writes, made to appear together or not at all:
// each is reserved beside its target before anything is computed (an
// unwritable folder costs nothing), written under its temporary name, and
// renamed over its target only once every one of them is written and every
// target checked, so an old file is kept until all its successors can take
// their places. No output may name an input or another output.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace lesion::host {

class OutputFiles {
public:
    // `inputs`: the files the outputs are made from, which none may replace.
    explicit OutputFiles(std::vector<std::string> inputs = {});
    // Removes the temporary files of a set never committed.
    ~OutputFiles();
    OutputFiles(const OutputFiles&) = delete;
    OutputFiles& operator=(const OutputFiles&) = delete;

    // Reserves `path` for the output `what` ("--json", "the report", ...):
    // makes its temporary file beside it (its folder first when
    // `makeFolder`; the file gets the permissions any new file of the user
    // gets). Throws InputError when the path names an input or an output
    // already reserved, is a folder, or its folder cannot be made or
    // written. Returns the output's number for Write.
    std::size_t Reserve(const std::string& what, const std::string& path, bool makeFolder = true);
    // Writes the output's bytes to its temporary file. Throws InputError.
    void Write(std::size_t output, const std::string& bytes);
    const std::string& path(std::size_t output) const { return outputs_.at(output).path; }
    // Checks that every output was written and that no target has become
    // a folder, then renames each over its target. Throws InputError.
    void Commit();

private:
    struct Output {
        std::string what;
        std::string path;
        std::string temporary;
        bool written = false;
    };
    void Discard();

    std::vector<std::string> inputs_;
    std::vector<Output> outputs_;
    bool committed_ = false;
};

// Whether two paths name the same file: the same file when both exist,
// else the same path once made absolute and normal.
bool SameFile(const std::string& a, const std::string& b);

}  // namespace lesion::host
