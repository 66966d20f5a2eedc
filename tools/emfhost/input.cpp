// Opening the input: a path, or "-" for the standard input.
//
// The module seeks (every object selection goes back to the record that
// made the object), so a pipe is read to its end first: into memory while
// it is small, into an unnamed temporary file in TMPDIR past that, and back
// into memory where no such file can be had.  Standard input redirected from
// a regular file is read in place.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "commands.h"

namespace emfhost::tool {

namespace {

constexpr size_t kInMemory = 4u << 20; // a pipe's bytes kept in memory up to this

bool WriteAll(int fd, const uint8_t *p, size_t n) {
    while (n != 0) {
        const ssize_t w = write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        p += w;
        n -= size_t(w);
    }
    return true;
}

// Reads the standard input to its end.  *spill is the temporary file that
// holds it (the bytes then are not in *bytes), or -1.
bool ReadStandardInput(std::vector<uint8_t> *bytes, int *spill, std::string *error) {
    *spill = -1;
    uint64_t total = 0;
    std::vector<uint8_t> chunk(64 * 1024);
    for (;;) {
        const ssize_t n = read(STDIN_FILENO, chunk.data(), chunk.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            *error = std::strerror(errno);
            if (*spill >= 0) close(*spill);
            return false;
        }
        if (n == 0) return true;
        total += uint64_t(n);
        if (*spill < 0 && bytes->size() + size_t(n) > kInMemory) {
            const int fd = OpenTemporaryFile("emfhost-in");
            if (fd >= 0 && WriteAll(fd, bytes->data(), bytes->size())) {
                *spill = fd;
                bytes->clear();
                bytes->shrink_to_fit();
            } else if (fd >= 0) {
                close(fd);
            }
        }
        if (*spill >= 0 && !WriteAll(*spill, chunk.data(), size_t(n))) {
            // The temporary file's file system is full: the rest in memory.
            std::vector<uint8_t> back(size_t(total - uint64_t(n)));
            if (PreadAll(*spill, back.data(), back.size(), 0) != int64_t(back.size())) {
                *error = "cannot keep it: " + std::string(std::strerror(errno));
                close(*spill);
                return false;
            }
            close(*spill);
            *spill = -1;
            *bytes = std::move(back);
        }
        if (*spill < 0) bytes->insert(bytes->end(), chunk.data(), chunk.data() + n);
    }
}

} // namespace

bool OpenInputFile(const std::string &path, Input *in, std::string *error) {
    struct stat st;
    if (path == "-") {
        if (fstat(STDIN_FILENO, &st) != 0) {
            *error = std::strerror(errno);
            return false;
        }
        in->device = st.st_dev;
        in->inode = st.st_ino;
        // A regular file read from its start, whatever the shell left the
        // offset at (pread ignores it).
        if (S_ISREG(st.st_mode)) {
            const int fd = fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 3);
            if (fd < 0) {
                *error = std::strerror(errno);
                return false;
            }
            in->regular = true;
            in->file = CachedFileOver(fd, st.st_size > 0 ? uint64_t(st.st_size) : 0);
            return true;
        }
        std::vector<uint8_t> bytes;
        int spill = -1;
        if (!ReadStandardInput(&bytes, &spill, error)) return false;
        if (spill >= 0) {
            const off_t size = lseek(spill, 0, SEEK_END);
            in->file = CachedFileOver(spill, size > 0 ? uint64_t(size) : 0);
        } else {
            in->file = MemoryFile(std::move(bytes));
        }
        return true;
    }
    const int fd = OpenRegularFile(path, error);
    if (fd < 0) return false;
    const bool known = fstat(fd, &st) == 0;
    in->regular = known;
    in->device = known ? st.st_dev : 0;
    in->inode = known ? st.st_ino : 0;
    in->file = CachedFileOver(fd, known && st.st_size > 0 ? uint64_t(st.st_size) : 0);
    return true;
}

} // namespace emfhost::tool
