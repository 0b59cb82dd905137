#pragma once

#include <string>
#include <vector>

/// The files one run reads and the files it is going to write, checked before anything is
/// rendered, so that no output overwrites an input or another output.
///
/// Paths are compared by the real files they name: symbolic links are followed (as the writers
/// follow them), an existing file is known by its device and inode (so a hard link is the same
/// file), a file yet to be made by its canonical path. A target that exists and is not a regular
/// file (/dev/null, a FIFO) is written in place and replaces nothing: it never clashes.
class OutputPlan {
public:
    /// A file the run reads.
    void input(const std::string& path) { inputs.push_back(path); }
    /// A file the run writes; `option` names where it came from ("-o", "--preview", ...).
    void output(const std::string& option, const std::string& path) {
        outputs.push_back({option, path});
    }

    /// Throws Exception::IllegalSettings naming both paths when an output is the same file as
    /// an input or as another output.
    void refuseClashes() const;

private:
    struct Output {
        std::string option;
        std::string path;
    };
    std::vector<std::string> inputs;
    std::vector<Output> outputs;
};
