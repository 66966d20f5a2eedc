// A host file object over a descriptor that reads the file in blocks of
// 64 KiB and keeps the last few: the input of the command-line host and of
// libemfhost.
//
// The module reads through a small buffer of its own (2 KiB unless the host
// says otherwise) and goes back to earlier records whenever an object is
// selected, so a plain descriptor would cost one system call per refill,
// two per selection.  From here those reads are copies out of a cached
// block; memory stays at kBlocks blocks whatever the file's size.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>

#include "emfhost/host.h"

namespace emfhost {

namespace {

constexpr uint64_t kBlock = 64 * 1024;
constexpr size_t kBlocks = 4;

class CachedFile final : public FileObject {
  public:
    CachedFile(int fd, uint64_t size) : fd_(fd), size_(size) {}
    ~CachedFile() override { close(fd_); }

    uint64_t Size() const override { return size_; }

    int64_t ReadAt(uint64_t offset, void *buffer, size_t count) const override {
        auto *out = static_cast<uint8_t *>(buffer);
        size_t done = 0;
        while (done < count && offset + done < size_) {
            const uint64_t at = offset + done;
            // Reads of a block or more go straight to the file.
            if (count - done >= kBlock) {
                const int64_t n = Pread(out + done, count - done, at);
                if (n < 0) return done != 0 ? int64_t(done) : -1;
                if (n == 0) break;
                done += size_t(n);
                continue;
            }
            const Block *b = Find(at / kBlock * kBlock);
            if (b == nullptr) return done != 0 ? int64_t(done) : -1;
            const uint64_t in = at - b->start;
            if (in >= b->size) break; // the file is shorter than it was
            const size_t n = std::min<size_t>(count - done, b->size - size_t(in));
            std::memcpy(out + done, b->data.get() + in, n);
            done += n;
        }
        return int64_t(done);
    }

  private:
    struct Block {
        uint64_t start = UINT64_MAX;
        uint64_t used = 0;               // the tick of its last use
        std::unique_ptr<uint8_t[]> data; // kBlock bytes, or what a short file needs
        size_t capacity = 0;
        size_t size = 0; // bytes read
    };

    int64_t Pread(uint8_t *to, size_t count, uint64_t at) const {
        return PreadAll(fd_, to, count, at);
    }

    // The block starting at `start`, read into the least recently used slot
    // when it is not cached; null when the read fails.
    const Block *Find(uint64_t start) const {
        Block *victim = &blocks_[0];
        for (Block &b : blocks_) {
            if (b.start == start) {
                b.used = ++tick_;
                return &b;
            }
            if (b.used < victim->used) victim = &b;
        }
        // Only what the file holds is asked for, into memory that is not
        // cleared first: a small file costs its own pages, not a block's,
        // and no read that finds its end.
        const size_t want = size_t(std::min<uint64_t>(kBlock, size_ - start));
        if (victim->capacity < want) {
            victim->data.reset(new (std::nothrow) uint8_t[want]);
            victim->capacity = victim->data != nullptr ? want : 0;
        }
        const int64_t n = victim->data != nullptr ? Pread(victim->data.get(), want, start) : -1;
        if (n < 0) {
            victim->start = UINT64_MAX;
            victim->used = 0;
            victim->size = 0;
            return nullptr;
        }
        victim->size = size_t(n);
        victim->start = start;
        victim->used = ++tick_;
        return victim;
    }

    int fd_;
    uint64_t size_;
    mutable Block blocks_[kBlocks];
    mutable uint64_t tick_ = 0;
};

} // namespace

std::unique_ptr<FileObject> CachedFileOver(int fd, uint64_t size) {
    return std::make_unique<CachedFile>(fd, size);
}

std::unique_ptr<FileObject> OpenCachedFile(const std::string &path, std::string *error) {
    const int fd = OpenRegularFile(path, error);
    if (fd < 0) return nullptr;
    struct stat st;
    const uint64_t size = fstat(fd, &st) == 0 && st.st_size > 0 ? uint64_t(st.st_size) : 0;
    return CachedFileOver(fd, size);
}

} // namespace emfhost
