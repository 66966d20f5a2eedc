// Outputs that are complete or absent.
//
// A file output is written to a temporary file in the output's own folder
// (".NAME.PID-N.tmp") and renamed over the output only when the command
// succeeded, so a script never finds a truncated picture under the final
// name, and a file that was there stays as it was until then.  A failure
// removes the temporary file; so do the signal handlers below, which is why
// every temporary file in use is listed in a fixed table they can read.
//
// The standard output, and outputs that are not regular files (/dev/null,
// a FIFO), are written in place: there is nothing to rename.
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "commands.h"

namespace emfhost::tool {

namespace {

// The temporary files in use, for the signal handlers.  One per thread at
// most: --jobs takes up to 1024 workers.  All zeros at start, so the table
// takes no room in the executable and no page until a slot is used.
struct TempSlot {
    enum : int { kFree, kClaimed, kLive };
    std::atomic<int> state{kFree};
    int dirFd = 0; // set before the slot is live
    char name[NAME_MAX + 1] = {};
};
constexpr size_t kTempSlots = 1024 + 8;
TempSlot gTemp[kTempSlots];
// Set by a handler before it removes the files.  A thread that makes its
// temporary file sees either the flag (and removes the file itself) or its
// slot is seen by the handler, never neither.
std::atomic<bool> gDying{false};
std::atomic<uint32_t> gTempCount{0};

static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free,
              "the signal handlers read these");

extern "C" void RemoveTemporariesAndDie(int sig) {
    gDying.store(true);
    for (TempSlot &s : gTemp)
        if (s.state.load() == TempSlot::kLive) unlinkat(s.dirFd, s.name, 0);
    struct sigaction dfl;
    std::memset(&dfl, 0, sizeof dfl);
    dfl.sa_handler = SIG_DFL;
    sigaction(sig, &dfl, nullptr);
    raise(sig); // delivered, now fatal, when this handler returns
}

int ClaimSlot() {
    for (size_t i = 0; i < kTempSlots; ++i) {
        int expected = TempSlot::kFree;
        if (gTemp[i].state.compare_exchange_strong(expected, TempSlot::kClaimed)) return int(i);
    }
    return -1;
}

} // namespace

void InstallSignalCleanup() {
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGXFSZ}) {
        struct sigaction old;
        if (sigaction(sig, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) continue;
        struct sigaction sa;
        std::memset(&sa, 0, sizeof sa);
        sa.sa_handler = RemoveTemporariesAndDie;
        sigfillset(&sa.sa_mask);
        sigaction(sig, &sa, nullptr);
    }
}

FILE *OutputFile::Open(const std::string &path, std::string *error) {
    if (path.empty() || path == "-") return f_ = stdout;
    struct stat st;
    std::string target = path;
    bool exists = stat(path.c_str(), &st) == 0;
    if (!exists && errno != ENOENT) {
        *error = std::strerror(errno);
        return nullptr;
    }
    if (exists && S_ISDIR(st.st_mode)) {
        *error = "is a directory";
        return nullptr;
    }
    if (exists && !S_ISREG(st.st_mode)) { // a device or a FIFO: written in place
        f_ = std::fopen(path.c_str(), "w");
        if (f_ == nullptr) *error = std::strerror(errno);
        return f_;
    }
    // Through a symbolic link the file it names is replaced, as writing
    // through the link would change that file and not the link.
    struct stat lst;
    if (exists && lstat(path.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode)) {
        if (char *real = realpath(path.c_str(), nullptr)) {
            target = real;
            std::free(real);
        }
    }
    const size_t slash = target.find_last_of('/');
    const std::string dir = slash == std::string::npos ? "."
                            : slash == 0               ? "/"
                                                       : target.substr(0, slash);
    name_ = slash == std::string::npos ? target : target.substr(slash + 1);
    if (name_.empty() || name_ == "." || name_ == "..") {
        *error = "is a directory";
        return nullptr;
    }
    dirFd_ = open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (dirFd_ < 0) {
        *error = std::strerror(errno);
        return nullptr;
    }
    tmpSlot_ = ClaimSlot();
    if (tmpSlot_ < 0) {
        *error = "too many outputs at once";
        return nullptr;
    }
    TempSlot &slot = gTemp[tmpSlot_];
    std::snprintf(slot.name, sizeof slot.name, ".%.200s.%ld-%u.tmp", name_.c_str(), long(getpid()),
                  gTempCount.fetch_add(1));
    slot.dirFd = dirFd_;
    slot.state.store(TempSlot::kLive); // before the file exists: see gDying
    const int fd = openat(dirFd_, slot.name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        *error = std::strerror(errno);
        slot.state.store(TempSlot::kFree);
        tmpSlot_ = -1;
        return nullptr;
    }
    if (gDying.load()) { // a handler is removing the files: this one too
        unlinkat(dirFd_, slot.name, 0);
        for (;;)
            pause();
    }
    // An output that is replaced keeps its permissions (as when it was
    // written over); a new one gets those the umask leaves.
    if (exists) fchmod(fd, st.st_mode & 07777);
    // Through a stream of our own, which keeps the reason a write failed
    // (stdio does not), for the error line.
    fd_ = fd;
    cookie_io_functions_t io{};
    io.write = [](void *cookie, const char *p, size_t n) -> ssize_t {
        auto *self = static_cast<OutputFile *>(cookie);
        for (size_t done = 0; done < n;) {
            const ssize_t w = write(self->fd_, p + done, n - done);
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) {
                self->Fail(w < 0 ? errno : ENOSPC);
                // (Never -1: glibc takes it as a count on the path of
                // large writes, and copies on past the caller's bytes.)
                return ssize_t(done);
            }
            done += size_t(w);
        }
        return ssize_t(n);
    };
    io.close = [](void *cookie) {
        auto *self = static_cast<OutputFile *>(cookie);
        const int r = close(self->fd_);
        self->fd_ = -1;
        return r;
    };
    f_ = fopencookie(this, "w", io);
    if (f_ == nullptr) {
        *error = std::strerror(errno);
        close(fd);
        fd_ = -1;
        Close(false, nullptr);
        return nullptr;
    }
    setvbuf(f_, nullptr, _IOFBF, 64 * 1024);
    return f_;
}

bool OutputFile::Close(bool keep, std::string *error) {
    bool ok = !failed_;
    int err = err_;
    if (f_ != nullptr) {
        if (std::fflush(f_) != 0 || std::ferror(f_)) {
            ok = false;
            if (err == 0) err = failed_ ? err_ : errno;
        }
        if (f_ != stdout) {
            struct stat st;
            if (fd_ >= 0 && fstat(fd_, &st) == 0) written_ = uint64_t(st.st_size);
            if (std::fclose(f_) != 0 && ok) {
                ok = false;
                err = errno;
            }
        }
        f_ = nullptr;
    }
    if (tmpSlot_ >= 0) {
        TempSlot &slot = gTemp[tmpSlot_];
        if (keep && ok && renameat(dirFd_, slot.name, dirFd_, name_.c_str()) != 0) {
            ok = false;
            err = errno;
        }
        if (!keep || !ok) {
            unlinkat(dirFd_, slot.name, 0);
            written_ = 0;
        }
        slot.state.store(TempSlot::kFree);
        tmpSlot_ = -1;
    }
    if (dirFd_ >= 0) close(dirFd_);
    dirFd_ = -1;
    if (!ok && error != nullptr) *error = err != 0 ? std::strerror(err) : "";
    failed_ = false;
    err_ = 0;
    return ok;
}

OutputFile::~OutputFile() { Close(false, nullptr); }

} // namespace emfhost::tool
