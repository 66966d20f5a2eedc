// What the commands share: loading the module, opening files, reporting.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <emfhost/names.h>

#include "commands.h"

namespace emfhost::tool {

namespace {

// The empty path and "-" both count, so the overwrite check and the names in messages agree on
// where the output goes.
bool ToStandardOutput(const std::string &path) { return path.empty() || path == "-"; }

} // namespace

std::string Context::InputName() const {
    return options.file == "-" ? "standard input" : options.file;
}

void Context::Error(const std::string &message) const {
    std::fprintf(stderr, "emfhost: %s: %s\n", InputName().c_str(), message.c_str());
}

// A module from ShareModule comes first and is not owned here. Otherwise the first successful call
// fills module_ and later calls return it; a failed load leaves it null, so another call tries
// again.
const Module *Context::LoadModule() {
    if (shared_ != nullptr) return shared_;
    if (module_ != nullptr) return module_.get();
    std::string error;
    module_ = Module::Load(nullptr, &error);
    if (module_ == nullptr) std::fprintf(stderr, "emfhost: %s\n", error.c_str());
    return module_.get();
}

// Call this before Output(), which compares the output with the device and inode stored in input_.
FileObject *Context::OpenInput() {
    std::string error;
    if (!OpenInputFile(options.file, &input_, &error)) {
        Error("cannot open: " + error);
        return nullptr;
    }
    input_.file->log.keepReadSizes = false; // its size would grow with the file
    return input_.file.get();
}

FILE *Context::Output() {
    if (out_ != nullptr) return out_;
    const std::string &path = options.outPath;
    const char *name = ToStandardOutput(path) ? "standard output" : path.c_str();
    // Writing over the input would destroy it (with the temporary file, on
    // the rename): the same file under any name is refused.
    struct stat st;
    // A target that does not exist yet fails stat and passes. Device and inode are compared, not
    // names, so a link to the input or another spelling of its path is caught as well.
    if (input_.regular &&
        (ToStandardOutput(path) ? fstat(STDOUT_FILENO, &st) : stat(path.c_str(), &st)) == 0 &&
        S_ISREG(st.st_mode) && st.st_dev == input_.device && st.st_ino == input_.inode) {
        std::fprintf(stderr, "emfhost: %s: the output would overwrite the input %s\n", name,
                     InputName().c_str());
        outputStatus_ = kExitUsage;
        return nullptr;
    }
    std::string error;
    out_ = output_.Open(path, &error);
    if (out_ == nullptr) {
        std::fprintf(stderr, "emfhost: %s: cannot open for writing: %s\n", name, error.c_str());
        outputStatus_ = kExitCannotOpen;
        return nullptr;
    }
    return out_;
}

int Context::FinishOutput(int status) {
    if (out_ == nullptr) return status;
    // Cleared before Close, so a second call returns its status at once and does not close the
    // stream twice.
    out_ = nullptr;
    // An aborted run kept with --keep-partial still returns 4: keeping the file does not turn the
    // run into a success.
    const bool keep = status == kExitOk || (status == kExitAborted && options.keepPartial);
    std::string error;
    if (!output_.Close(keep, &error)) {
        std::fprintf(stderr, "emfhost: %s: write error%s%s\n",
                     ToStandardOutput(options.outPath) ? "standard output"
                                                       : options.outPath.c_str(),
                     error.empty() ? "" : ": ", error.c_str());
        return kExitCannotOpen;
    }
    return status;
}

RunOptions Context::Run() const {
    RunOptions r;
    r.bufferKb = options.bufferKb;
    r.policy = options.stopEveryRecord ? StopPolicy::EveryBreak : StopPolicy::AtEndOfFile;
    return r;
}

int Context::Report(const RunResult &r) const {
    using S = RunResult::Status;
    const FileObject *file = input_.file.get();
    // The most telling reason wins: missing bytes, then what the content looks like, then
    // `fallback`. TruncationMessage returns "" unless the file starts with an EMR_HEADER record,
    // so a PNG gets as far as NotEmfMessage.
    auto notEmf = [&](const std::string &fallback) {
        if (file == nullptr) {
            Error("not an EMF file (" + fallback + ")");
        } else if (std::string cut = TruncationMessage(*file); !cut.empty()) {
            Error(cut);
        } else {
            Error(NotEmfMessage(*file, fallback));
        }
        return kExitNotEmf;
    };
    switch (r.status) {
    case S::Ok: return kExitOk;
    case S::OpenFailed: {
        char text[48];
        std::snprintf(text, sizeof text, "open result %u", r.openResult);
        return notEmf(text);
    }
    case S::NoInstance:
    case S::NoStream:
    case S::NoMemory: Error(r.Describe()); return kExitNoMemory;
    case S::Aborted:
        // Only bad data is blamed on the file; any other abort code ends with status 5.
        if (r.abortCode != ABORT_BAD_DATA) {
            Error(r.Describe());
            return kExitNoMemory;
        }
        // The header itself could not be read: not an EMF.
        if (r.openResult != EMF_OK) return notEmf(r.Describe());
        // Reading ran out before the size the header gives: say so first,
        // the record that was cut after.
        if (std::string cut = file != nullptr ? TruncationMessage(*file) : ""; !cut.empty())
            Error(cut + "; " + r.Describe());
        else
            Error(r.Describe());
        // Status 4 is the one --keep-partial acts on. An unreadable header returned 3 above, so
        // its output is removed even with that option.
        return kExitAborted;
    }
    // Reached when the status matches none of the cases above; such a run counts as aborted.
    return kExitAborted;
}

} // namespace emfhost::tool
