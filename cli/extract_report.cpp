// SPDX-License-Identifier: MIT
#include "extract_report.h"

#include "input_file.h"
#include "message_export.h"
#include "printable_name.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <set>
#include <sys/stat.h>

namespace pennovar {

namespace {

using namespace extract;

class Lines : public ExtractSink {
public:
    Lines(ListOutput& out, ListOutput& errors, bool quiet)
        : out_(out), errors_(errors), quiet_(quiet) {}
    void written(const std::string& path, std::uint64_t) override {
        if (!quiet_)
            out_.write(printableName(path) + '\n');
    }
    void failed(const std::string& what, const std::string& error) override {
        errors_.write("pennovar-report: " + printableName(what + ": " + error) + '\n');
    }

private:
    ListOutput& out_;
    ListOutput& errors_;
    bool quiet_;
};

std::string parentOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

} // namespace

bool validMakerOption(const std::string& text) {
    catalog::ShortBytes id;
    return parseMakerId(text, id);
}

int extractReport(const std::string& folder, const std::vector<std::string>& files,
                  const ExtractReportOptions& options, ListOutput& out, ListOutput& errors) {
    removeTemporaryOnSignal();
    Lines lines(out, errors, options.quiet);
    struct stat folderInfo {};
    if (::stat(folder.c_str(), &folderInfo) != 0) {
        if (errno != ENOENT || ::mkdir(folder.c_str(), 0777) != 0 ||
            ::stat(folder.c_str(), &folderInfo) != 0) {
            lines.failed(folder, std::strerror(errno));
            return 1;
        }
    } else if (!S_ISDIR(folderInfo.st_mode)) {
        lines.failed(folder, "not a folder");
        return 1;
    }

    ExtractOptions extractOptions;
    extractOptions.replace = options.force;
    extractOptions.filter.onlyGood = options.onlyGood;
    if (!options.maker.empty())
        parseMakerId(options.maker, extractOptions.filter.maker);

    // Each input is opened once, when first wanted, and kept while it is
    // still needed: a stream can be read only once.
    struct Input {
        std::shared_ptr<InputFile> file;
        std::string error;
        bool tried = false;
    };
    std::vector<Input> sources(files.size());
    const auto open = [&](std::size_t i) -> InputFile* {
        Input& source = sources[i];
        if (!source.tried) {
            source.tried = true;
            try {
                source.file = InputFile::open(files[i]);
            } catch (const IoError& error) {
                source.error = describeInputError(error);
            }
        }
        return source.file.get();
    };

    Protected inputs;
    for (const std::string& file : files)
        inputs.add(file);
    const std::vector<std::string> bases = uniqueBaseNames(files);
    // Inputs that live in the folder: when the run would write one of their
    // names there, the folder is refused before anything is written.
    std::set<std::string> inputsHere;
    for (const std::string& file : files) {
        struct stat parent {};
        if (::stat(parentOf(file).c_str(), &parent) == 0 && sameFile(parent, folderInfo))
            inputsHere.insert(file.substr(file.rfind('/') + 1));
    }
    for (std::size_t j = 0; j < files.size() && !inputsHere.empty(); ++j) {
        InputFile* source = open(j);
        if (!source)
            continue; // reported when its turn comes
        inputs.add(source->identity().device, source->identity().inode);
        std::vector<std::string> names;
        std::string ignored;
        plannedNames(*source, bases[j], extractOptions.filter, names, ignored);
        source->release();
        for (const std::string& name : names) {
            if (inputsHere.count(name) > 0) {
                lines.failed(folder, "refused: writing there would replace the input " + name);
                return 1;
            }
        }
    }

    int status = 0;
    for (std::size_t i = 0; i < files.size(); ++i) {
        InputFile* source = open(i);
        if (!source) {
            lines.failed(files[i], sources[i].error);
            status = 1;
            continue;
        }
        inputs.add(source->identity().device, source->identity().inode);
        if (!extractMessages(*source, bases[i], folder, extractOptions, inputs, lines))
            status = 1;
        sources[i].file.reset();
    }
    return status;
}

int extractBiggestReport(const std::string& target, const std::string& file,
                         const ExtractReportOptions& options, ListOutput& out, ListOutput& errors) {
    removeTemporaryOnSignal();
    Lines lines(out, errors, options.quiet);
    Protected inputs;
    inputs.add(file);
    if (inputs.holds(target)) {
        lines.failed(target, "is the input file; it is never replaced");
        return 1;
    }
    std::shared_ptr<InputFile> source;
    try {
        source = InputFile::open(file);
    } catch (const IoError& error) {
        lines.failed(file, describeInputError(error));
        return 1;
    }
    inputs.add(source->identity().device, source->identity().inode);
    return extractBiggest(*source, target, options.force, inputs, lines) ? 0 : 1;
}

} // namespace pennovar
