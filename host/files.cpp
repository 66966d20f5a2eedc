// Host file objects: the nine HostFile slots over a position kept by the
// base class and a ReadAt primitive supplied by memory and descriptor files.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "emfhost/host.h"

namespace emfhost {

// The slot routines.  They reach the FileObject through the pointer that
// follows the HostFile in the object (the module never looks past the nine
// slots).
struct FileSlots {
    static FileObject &Of(HostFile *f) {
        FileObject *owner;
        std::memcpy(&owner, reinterpret_cast<const char *>(f) + sizeof(HostFile), sizeof owner);
        return *owner;
    }

    static int32_t Close(HostFile *) { return 0; }

    static int32_t Read(HostFile *f, void *buffer, uint32_t count, uint32_t *gotOut) {
        FileObject &o = Of(f);
        o.log.reads++;
        if (o.log.keepReadSizes) o.log.readSizes.push_back(count);
        *gotOut = 0;
        uint64_t want = count;
        if (o.options.failReadsFrom >= 0) {
            const uint64_t limit = uint64_t(o.options.failReadsFrom);
            if (o.pos_ >= limit) return -1;
            if (want > limit - o.pos_) want = limit - o.pos_; // stop short of the failing bytes
        }
        const int64_t got = o.ReadAt(o.pos_, buffer, size_t(want));
        if (got < 0) return -1;
        o.pos_ += uint64_t(got);
        *gotOut = uint32_t(got);
        return 0;
    }

    // origin 0: from the start, 1: from the current position, 2: from the
    // end.  `fromStart` is the absolute target for origin 0.
    static int32_t SeekTo(FileObject &o, uint16_t origin, uint64_t fromStart, int64_t relative) {
        if (o.options.failSeeks) return -1;
        int64_t base;
        switch (origin) {
        case 0: o.pos_ = fromStart; return 0;
        case 1: base = int64_t(o.pos_); break;
        case 2: base = int64_t(o.Size()); break;
        default: return -1;
        }
        if (relative < -base) return -1;
        o.pos_ = uint64_t(base + relative);
        return 0;
    }

    static int32_t Seek(HostFile *f, uint16_t origin, int32_t offset) {
        FileObject &o = Of(f);
        o.log.seeks++;
        return SeekTo(o, origin, uint32_t(offset), offset);
    }

    static int32_t Tell(HostFile *f, uint32_t *posOut) {
        FileObject &o = Of(f);
        o.log.tells++;
        if (o.pos_ > UINT32_MAX) return -1;
        *posOut = uint32_t(o.pos_);
        return 0;
    }

    static int32_t GetInfo(HostFile *f, uint32_t item, void *) {
        FileObject &o = Of(f);
        o.log.getInfos++;
        if (item == FILE_INFO_64BIT) return o.options.refuse64 ? -1 : 0;
        return -1;
    }

    static int32_t Seek64(HostFile *f, uint16_t origin, int64_t offset) {
        FileObject &o = Of(f);
        o.log.seek64s++;
        if (origin == 0 && offset < 0) return -1;
        return SeekTo(o, origin, uint64_t(offset), offset);
    }

    static int32_t Tell64(HostFile *f, int64_t *posOut) {
        FileObject &o = Of(f);
        o.log.tell64s++;
        *posOut = int64_t(o.pos_);
        return 0;
    }

    static void Slot6() {} // copied into bitmap sub-streams, never called
};

FileObject::FileObject() {
    vt_.close = &FileSlots::Close;
    vt_.read = &FileSlots::Read;
    vt_.unused2 = nullptr;
    vt_.seek = &FileSlots::Seek;
    vt_.tell = &FileSlots::Tell;
    vt_.getInfo = &FileSlots::GetInfo;
    vt_.slot6 = &FileSlots::Slot6;
    vt_.seek64 = &FileSlots::Seek64;
    vt_.tell64 = &FileSlots::Tell64;
}

HostFile *FileObject::file() {
    vt_.seek64 = options.no64Slots ? nullptr : &FileSlots::Seek64;
    vt_.tell64 = options.no64Slots ? nullptr : &FileSlots::Tell64;
    return &vt_;
}

namespace {

class MemoryFileObject final : public FileObject {
  public:
    MemoryFileObject(const uint8_t *data, size_t size, bool borrow) {
        if (borrow) {
            data_ = data;
            size_ = size;
        } else {
            SetOwned(std::vector<uint8_t>(data, data + size));
        }
    }
    explicit MemoryFileObject(std::vector<uint8_t> bytes) { SetOwned(std::move(bytes)); }

    uint64_t Size() const override { return size_; }
    int64_t ReadAt(uint64_t offset, void *buffer, size_t count) const override {
        if (offset >= size_) return 0;
        const size_t n = count < size_ - offset ? count : size_t(size_ - offset);
        if (n != 0) std::memcpy(buffer, data_ + offset, n);
        return int64_t(n);
    }

  private:
    void SetOwned(std::vector<uint8_t> bytes) {
        owned_ = std::move(bytes);
        data_ = owned_.data();
        size_ = owned_.size();
    }
    std::vector<uint8_t> owned_;
    const uint8_t *data_ = nullptr;
    size_t size_ = 0;
};

class DescriptorFileObject final : public FileObject {
  public:
    DescriptorFileObject(int fd, bool owned) : fd_(fd), owned_(owned) {
        struct stat st;
        if (fstat(fd, &st) == 0 && st.st_size > 0) size_ = uint64_t(st.st_size);
    }
    ~DescriptorFileObject() override {
        if (owned_) close(fd_);
    }

    uint64_t Size() const override { return size_; }
    int64_t ReadAt(uint64_t offset, void *buffer, size_t count) const override {
        return PreadAll(fd_, buffer, count, offset);
    }

  private:
    int fd_;
    bool owned_;
    uint64_t size_ = 0;
};

} // namespace

std::unique_ptr<FileObject> MemoryFile(const uint8_t *data, size_t size, bool borrow) {
    return std::make_unique<MemoryFileObject>(data, size, borrow);
}

std::unique_ptr<FileObject> MemoryFile(std::vector<uint8_t> bytes) {
    return std::make_unique<MemoryFileObject>(std::move(bytes));
}

std::unique_ptr<FileObject> DescriptorFile(int fd) {
    return std::make_unique<DescriptorFileObject>(fd, false);
}

int64_t PreadAll(int fd, void *buffer, size_t count, uint64_t offset) {
    size_t done = 0;
    while (done < count) {
        const ssize_t n =
            pread(fd, static_cast<char *>(buffer) + done, count - done, off_t(offset + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return done != 0 ? int64_t(done) : -1;
        }
        if (n == 0) break;
        done += size_t(n);
    }
    return int64_t(done);
}

int OpenTemporaryFile(const char *prefix) {
    const char *dir = std::getenv("TMPDIR");
    if (dir == nullptr || *dir == '\0') dir = "/tmp";
    int fd = open(dir, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
    std::string name = std::string(dir) + "/" + prefix + "-XXXXXX";
    fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd >= 0) unlink(name.c_str());
    return fd;
}

int OpenRegularFile(const std::string &path, std::string *error) {
    // O_NONBLOCK: opening a FIFO that has no writer would wait for one
    // forever.  It is cleared again once the file is known to be regular.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        if (error != nullptr) *error = std::strerror(errno);
        return -1;
    }
    struct stat st;
    const char *refusal = nullptr;
    if (fstat(fd, &st) != 0)
        refusal = std::strerror(errno);
    else if (S_ISDIR(st.st_mode))
        refusal = "is a directory";
    else if (!S_ISREG(st.st_mode))
        refusal = "not a regular file";
    else if (const int flags = fcntl(fd, F_GETFL);
             flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
        refusal = std::strerror(errno);
    if (refusal != nullptr) {
        if (error != nullptr) *error = refusal;
        close(fd);
        return -1;
    }
    return fd;
}

std::unique_ptr<FileObject> OpenPath(const std::string &path, std::string *error) {
    const int fd = OpenRegularFile(path, error);
    if (fd < 0) return nullptr;
    return std::make_unique<DescriptorFileObject>(fd, true);
}

RecordWalk WalkRecords(const FileObject &file, uint32_t from,
                       void (*each)(void *ctx, uint32_t offset, uint32_t type, uint32_t size),
                       void *ctx) {
    const uint64_t size = file.Size();
    uint64_t at = from;
    RecordWalk w;
    for (;;) {
        uint8_t h[8];
        RecordLocation &loc = w.stop;
        loc.offset = uint32_t(at);
        loc.type = 0;
        const int64_t got = at < size ? file.ReadAt(at, h, sizeof h) : 0;
        if (got >= 4) std::memcpy(&loc.type, h, 4);
        if (got < 8) {
            w.end = WalkEnd::ShortHeader;
            return w;
        }
        uint32_t recordSize;
        std::memcpy(&recordSize, h + 4, 4);
        const uint64_t end = at + recordSize;
        if (loc.type - 1 > EMR_MAX_TYPE - 1)
            w.end = WalkEnd::BadType;
        else if (recordSize == 0)
            w.end = WalkEnd::ZeroSize;
        else if (end > UINT32_MAX)
            w.end = WalkEnd::EndWraps;
        else if (end > size)
            w.end = WalkEnd::BeyondFile;
        else {
            if (each != nullptr) each(ctx, loc.offset, loc.type, recordSize);
            if (loc.type != EMR_EOF) {
                at = end;
                continue;
            }
            w.end = WalkEnd::EndOfFileRecord;
        }
        return w;
    }
}

const char *WalkEndText(WalkEnd end) {
    switch (end) {
    case WalkEnd::EndOfFileRecord: return "end-of-file record";
    case WalkEnd::ShortHeader: return "record header cut short by the end of the file";
    case WalkEnd::BadType: return "record type out of range";
    case WalkEnd::ZeroSize: return "record size 0";
    case WalkEnd::EndWraps: return "record end wraps past 2^32";
    case WalkEnd::BeyondFile: return "record ends beyond the end of the file";
    }
    return "?";
}

// The module's own position is invisible to the host, so an abort is placed
// from the file's bytes: from the last record boundary the module stopped at,
// the first record that cannot be read through is where the abort must have
// happened (a record the module refuses, or one running off the end of the
// file).  When every record up to EMR_EOF looks sound (a handler found a
// record's contents bad), the EMR_EOF record is reported: under either stop
// policy the module stops there, so the faulty record lies between `from`
// and it.  With StopPolicy::EveryBreak `from` is at most one breaking record
// before the abort, which narrows this down.
RecordLocation LocateRecord(const FileObject &file, uint32_t from) {
    return WalkRecords(file, from, nullptr, nullptr).stop;
}

} // namespace emfhost
