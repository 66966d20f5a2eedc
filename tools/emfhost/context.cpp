// What the commands share: loading the module, opening files, reporting.
#include <cerrno>
#include <cstring>

#include <emfhost/names.h>

#include "commands.h"

namespace emfhost::tool {

Context::~Context() {
    if (out_ != nullptr && out_ != stdout) std::fclose(out_);
}

void Context::Error(const std::string &message) const {
    std::fprintf(stderr, "emfhost: %s: %s\n", options.file.c_str(), message.c_str());
}

const Module *Context::LoadModule() {
    if (shared_ != nullptr) return shared_;
    if (module_ != nullptr) return module_.get();
    std::string error;
    module_ = Module::Load(nullptr, &error);
    if (module_ == nullptr) std::fprintf(stderr, "emfhost: %s\n", error.c_str());
    return module_.get();
}

std::unique_ptr<FileObject> Context::OpenInput() {
    std::string error;
    auto file = OpenCachedFile(options.file, &error);
    if (file == nullptr) {
        Error("cannot open: " + error);
        return file;
    }
    file->log.keepReadSizes = false; // its size would grow with the file
    return file;
}

FILE *Context::Output() {
    if (out_ != nullptr) return out_;
    if (options.outPath.empty()) return out_ = stdout;
    out_ = std::fopen(options.outPath.c_str(), "w");
    if (out_ == nullptr)
        std::fprintf(stderr, "emfhost: %s: cannot open for writing: %s\n", options.outPath.c_str(),
                     std::strerror(errno));
    return out_;
}

bool Context::CloseOutput() {
    if (out_ == nullptr) return true;
    bool ok = std::ferror(out_) == 0 && std::fflush(out_) == 0;
    if (out_ != stdout) ok = std::fclose(out_) == 0 && ok;
    out_ = nullptr;
    if (!ok)
        std::fprintf(stderr, "emfhost: %s: write error\n",
                     options.outPath.empty() ? "standard output" : options.outPath.c_str());
    return ok;
}

RunOptions Context::Run() const {
    RunOptions r;
    r.bufferKb = options.bufferKb;
    r.policy = options.stopEveryRecord ? StopPolicy::EveryBreak : StopPolicy::AtEndOfFile;
    return r;
}

int Context::Report(const RunResult &r) const {
    using S = RunResult::Status;
    switch (r.status) {
    case S::Ok: return kExitOk;
    case S::OpenFailed: Error(r.Describe()); return kExitNotEmf;
    case S::NoInstance:
    case S::NoStream:
    case S::NoMemory: Error(r.Describe()); return kExitNoMemory;
    case S::Aborted:
        if (r.abortCode != ABORT_BAD_DATA) {
            Error(r.Describe());
            return kExitNoMemory;
        }
        // The header itself could not be read: not an EMF.
        if (r.openResult != EMF_OK) {
            Error("not an enhanced metafile: " + r.Describe());
            return kExitNotEmf;
        }
        Error(r.Describe());
        return kExitAborted;
    }
    return kExitAborted;
}

} // namespace emfhost::tool
