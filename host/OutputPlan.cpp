#include "host/OutputPlan.h"

#include <sys/stat.h>

#include <filesystem>

#include "core/Exception.h"
#include "misc/io/ReplacingFile.h"

namespace {

// What a path names once links are followed: an existing file's device and inode, or the
// canonical name of a file not made yet.
struct RealFile {
    bool exists = false;
    bool regular = false;
    dev_t device = 0;
    ino_t inode = 0;
    std::string name;

    explicit RealFile(const std::string& path) {
        const std::string real = ReplacingFile::resolve(path).path;
        struct stat st;
        if (::stat(real.c_str(), &st) == 0) {
            exists = true;
            regular = S_ISREG(st.st_mode);
            device = st.st_dev;
            inode = st.st_ino;
            return;
        }
        std::error_code error;
        const std::filesystem::path canonical =
            std::filesystem::weakly_canonical(std::filesystem::absolute(real, error), error);
        name = error ? real : canonical.lexically_normal().string();
    }

    // Written in place: the bytes go to the device or pipe and nothing is replaced.
    bool inPlace() const { return exists && !regular; }

    bool operator==(const RealFile& o) const {
        if (exists != o.exists) return false;
        return exists ? device == o.device && inode == o.inode : name == o.name;
    }
};

}  // namespace

void OutputPlan::refuseClashes() const {
    std::vector<RealFile> read;
    for (const std::string& path : inputs) read.emplace_back(path);
    std::vector<RealFile> written;
    for (const Output& out : outputs) {
        if (out.path.empty()) {
            written.emplace_back("");
            continue;
        }
        const RealFile file(out.path);
        written.push_back(file);
        if (file.inPlace()) continue;
        for (std::size_t i = 0; i < read.size(); ++i) {
            if (file == read[i]) {
                throw Exception::IllegalSettings("the output " + out.option + " " + out.path +
                                                 " is the input file " + inputs[i] +
                                                 ": writing it would destroy the input");
            }
        }
        for (std::size_t i = 0; i + 1 < written.size(); ++i) {
            if (!outputs[i].path.empty() && file == written[i]) {
                throw Exception::IllegalSettings("the outputs " + outputs[i].option + " " +
                                                 outputs[i].path + " and " + out.option + " " +
                                                 out.path +
                                                 " are the same file: one would "
                                                 "overwrite the other");
            }
        }
    }
}
