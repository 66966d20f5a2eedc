// Batches: emfhost COMMAND --jobs N FILE..., -r FOLDER..., --files-from
// LIST.  The command runs once per file, on N worker threads.  Each file
// gets its own context, host file, sink and filter instance; the only thing
// the workers share is the loaded module, which keeps no state of its own.
// Larger files are started first, so one big file does not end the run
// alone.
#include <fcntl.h>
#include <malloc.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <barrier>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <thread>
#include <unordered_map>
#include <vector>

#include "commands.h"

namespace emfhost::tool {

namespace fs = std::filesystem;

uint32_t AllCores() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return uint32_t(CPU_COUNT(&set));
    const unsigned n = std::thread::hardware_concurrency();
    return n != 0 ? n : 1;
}

namespace {

// FILE.emf -> DIR/SUB/FILE.ext, or beside the input without -o.
std::string OutputOf(const BatchFile &input, const std::string &dir, const std::string &ext) {
    fs::path name = fs::path(input.path).filename();
    name.replace_extension(ext);
    if (dir.empty()) return (fs::path(input.path).parent_path() / name).string();
    return (fs::path(dir) / input.subfolder / name).string();
}

int BatchError(const std::string &message, int status) {
    std::fprintf(stderr, "emfhost: %s\n", message.c_str());
    return status;
}

// Indices below `count` handed out `chunk` at a time to whichever thread
// asks next.
class Chunks {
  public:
    Chunks(size_t count, size_t chunk) : count_(count), chunk_(chunk) {}
    template <typename Fn> void Run(Fn fn) {
        for (size_t from; (from = next_.fetch_add(chunk_, std::memory_order_relaxed)) < count_;)
            for (size_t i = from, end = std::min(from + chunk_, count_); i < end; ++i)
                fn(i);
    }
    size_t Count() const { return (count_ + chunk_ - 1) / chunk_; }

  private:
    const size_t count_, chunk_;
    std::atomic<size_t> next_{0};
};

// fn(i) for every i below `count`, on up to n threads (this one among them).
template <typename Fn> void OnThreads(size_t n, size_t count, size_t chunk, Fn fn) {
    Chunks chunks(count, chunk);
    auto work = [&] { chunks.Run(fn); };
    std::vector<std::thread> threads;
    for (size_t t = 1; t < std::min(n, chunks.Count()); ++t)
        threads.emplace_back(work);
    work();
    for (std::thread &t : threads)
        t.join();
}

// The names in a --files-from list, one a line or NUL-terminated; empty
// names are passed over.
bool ReadList(const std::string &path, bool nul, std::vector<std::string> *names,
              std::string *error) {
    const int fd = path == "-" ? STDIN_FILENO : open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *error = std::strerror(errno);
        return false;
    }
    std::string text;
    char buf[64 * 1024];
    for (;;) {
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) *error = std::strerror(errno);
        if (n <= 0) break;
        text.append(buf, size_t(n));
    }
    if (fd != STDIN_FILENO) close(fd);
    if (!error->empty()) return false;
    const char end = nul ? '\0' : '\n';
    for (size_t at = 0; at < text.size();) {
        size_t stop = text.find(end, at);
        if (stop == std::string::npos) stop = text.size();
        if (stop > at) names->push_back(text.substr(at, stop - at));
        at = stop + 1;
    }
    return true;
}

bool IsEmfName(const fs::path &p) {
    const std::string ext = p.extension().string();
    return ext.size() == 4 && ext[0] == '.' && (ext[1] | 0x20) == 'e' && (ext[2] | 0x20) == 'm' &&
           (ext[3] | 0x20) == 'f';
}

// Every *.emf (any case) below `dir`, in name order.  Symbolic links to
// files are taken, links to folders are not followed (no loops).
bool SearchFolder(const std::string &dir, std::vector<BatchFile> *files, std::string *error) {
    std::error_code ec;
    std::vector<BatchFile> found;
    fs::recursive_directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec);
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        std::error_code sec;
        if (!IsEmfName(it->path()) || !fs::is_regular_file(it->status(sec))) continue;
        std::string sub = it->path().parent_path().lexically_relative(dir).string();
        if (sub == ".") sub.clear();
        found.push_back({it->path().string(), sub});
    }
    if (ec) {
        *error = ec.message();
        return false;
    }
    std::sort(found.begin(), found.end(),
              [](const BatchFile &a, const BatchFile &b) { return a.path < b.path; });
    if (found.empty()) std::fprintf(stderr, "emfhost: %s: no *.emf file\n", dir.c_str());
    files->insert(files->end(), found.begin(), found.end());
    return true;
}

// The same file whatever the spelling, as far as can be told before
// writing: an existing file is its device and inode (links and symbolic
// links included); one still to be made is its folder's identity and its
// name.  The stat of every path is taken first (Look, on any thread), the
// identities then on one thread; folders are looked up once, so a run over
// thousands of files under one -o folder costs a stat per file.
struct Look {
    bool there = false;
    dev_t device = 0;
    ino_t inode = 0;
    uintmax_t size = 0; // of a regular file, else 0

    explicit Look(const std::string &path) {
        struct stat st;
        if (::stat(path.c_str(), &st) != 0) return;
        there = true;
        device = st.st_dev;
        inode = st.st_ino;
        if (S_ISREG(st.st_mode)) size = uintmax_t(st.st_size);
    }
    Look() = default;
};

class Identities {
  public:
    std::string Of(const std::string &path, const Look &look) {
        if (look.there) return Inode(look.device, look.inode);
        const fs::path p(path);
        return Folder(p.parent_path()) + '/' + p.filename().string();
    }

  private:
    static std::string Inode(dev_t device, ino_t inode) {
        char buf[48];
        std::snprintf(buf, sizeof buf, "#%ju:%ju", uintmax_t(device), uintmax_t(inode));
        return buf;
    }
    const std::string &Folder(const fs::path &dir) {
        auto [it, fresh] = folders_.try_emplace(dir.string());
        if (fresh) {
            struct stat st;
            const fs::path d = dir.empty() ? fs::path(".") : dir;
            if (::stat(d.c_str(), &st) == 0) {
                it->second = Inode(st.st_dev, st.st_ino);
            } else { // not there yet (-o makes it): its absolute spelling
                std::error_code ec;
                const fs::path a = fs::absolute(d, ec);
                it->second = (ec ? d : a).lexically_normal().string();
            }
        }
        return it->second;
    }
    std::map<std::string, std::string> folders_;
};

// N threads, made once for both steps of a run: each thread runs
// `first`, all wait while the calling thread runs `between` (which says
// whether to go on), then each runs `second`.  The calling thread is one of
// the N.
template <typename First, typename Between, typename Second>
void InTwoSteps(size_t n, First first, Between between, Second second) {
    std::barrier<> sync{std::ptrdiff_t(n)};
    bool go = false;
    auto worker = [&] {
        first();
        sync.arrive_and_wait(); // every first step done
        sync.arrive_and_wait(); // `between` decided
        if (go) second();
    };
    std::vector<std::thread> threads;
    for (size_t t = 1; t < n; ++t)
        threads.emplace_back(worker);
    first();
    sync.arrive_and_wait();
    go = between();
    sync.arrive_and_wait();
    if (go) second();
    for (std::thread &t : threads)
        t.join();
}

} // namespace

int GatherBatch(const Options &o, const std::vector<std::string> &args,
                std::vector<BatchFile> *files) {
    std::vector<std::string> names = args;
    if (!o.filesFrom.empty()) {
        std::string error;
        if (!ReadList(o.filesFrom, o.nulSeparated, &names, &error))
            return BatchError(o.filesFrom + ": cannot read the list: " + error, kExitCannotOpen);
    }
    // Which names are folders, on the batch's threads: with thousands of
    // names the stats are the cost of starting.
    std::vector<char> folder(names.size(), 0);
    OnThreads(o.jobs, names.size(), 64, [&](size_t i) {
        struct stat st;
        folder[i] = names[i] != "-" && stat(names[i].c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    });
    for (size_t i = 0; i < names.size(); ++i) {
        const std::string &name = names[i];
        if (name == "-")
            return BatchError("standard input cannot be one of many inputs", kExitUsage);
        if (folder[i]) {
            if (!o.recursive)
                return BatchError(name + " is a folder (-r searches it for *.emf files)",
                                  kExitUsage);
            std::string error;
            if (!SearchFolder(name, files, &error))
                return BatchError(name + ": cannot search: " + error, kExitCannotOpen);
        } else {
            files->push_back({name, ""}); // a file that is not there fails on its own
        }
    }
    if (files->empty()) return BatchError("no input file", kExitUsage);
    return kExitOk;
}

int RunJobs(const Options &o, const std::vector<BatchFile> &files, int (*run)(Context &),
            const std::string &ext) {
    const auto started = std::chrono::steady_clock::now();
    if (o.outPath == "-")
        return BatchError("a batch writes one file per input: -o names their folder", kExitUsage);
#ifdef M_MMAP_THRESHOLD
    // A batch allocates and frees much the same buffers file after file.
    // Left to itself the allocator gives the top of each heap back after a
    // file and maps large buffers afresh, and every page is then faulted
    // in again; with many threads each unmapping also stalls the others on
    // the address-space lock.  Large buffers come from the heaps instead
    // (up to the allocator's own upper bound for this threshold), and a
    // heap keeps up to 4 MiB free at its top: all that most files need,
    // while the rare file that needs more still gives it back.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 4 << 20);
#endif
    // First every input and output is looked at, on all threads (a stat
    // each, which on a slow file system is the cost of a batch of small
    // files).
    std::vector<std::string> outputs(files.size());
    std::vector<Look> inputLooks(files.size()), outputLooks(files.size());
    Chunks toLook(files.size(), 32);
    auto look = [&] {
        toLook.Run([&](size_t i) {
            inputLooks[i] = Look(files[i].path);
            outputs[i] = OutputOf(files[i], o.outPath, ext);
            outputLooks[i] = Look(outputs[i]);
        });
    };

    // Then, on this thread: every output must be new to the run.  Two
    // inputs of the same name under one -o folder, or an output that is an
    // input, are refused before anything is written.
    int refused = kExitOk;
    std::unique_ptr<Module> module;
    auto check = [&] {
        std::unordered_map<std::string, size_t> claimed; // identity -> its input, or SIZE_MAX
        Identities identity;
        for (size_t i = 0; i < files.size(); ++i)
            claimed.emplace(identity.Of(files[i].path, inputLooks[i]), SIZE_MAX);
        for (size_t i = 0; i < files.size(); ++i) {
            auto [it, fresh] = claimed.emplace(identity.Of(outputs[i], outputLooks[i]), i);
            if (!fresh) {
                if (it->second == SIZE_MAX)
                    std::fprintf(stderr, "emfhost: %s: the output would overwrite an input\n",
                                 outputs[i].c_str());
                else
                    std::fprintf(stderr, "emfhost: %s and %s would both write %s\n",
                                 files[it->second].path.c_str(), files[i].path.c_str(),
                                 outputs[i].c_str());
                refused = kExitUsage;
                return false;
            }
        }
        if (!o.outPath.empty()) {
            // The -o folder, and below it the folders the inputs were found in.
            std::set<std::string> folders{o.outPath};
            for (const std::string &out : outputs)
                folders.insert(fs::path(out).parent_path().string());
            for (const std::string &dir : folders) {
                std::error_code ec;
                fs::create_directories(dir, ec);
                if (!fs::is_directory(dir)) {
                    std::fprintf(stderr, "emfhost: %s: not a folder for the outputs%s%s\n",
                                 dir.c_str(), ec ? ": " : "", ec ? ec.message().c_str() : "");
                    refused = kExitCannotOpen;
                    return false;
                }
            }
        }
        std::string error;
        module = Module::Load(nullptr, &error);
        if (module == nullptr) {
            std::fprintf(stderr, "emfhost: %s\n", error.c_str());
            refused = kExitCannotOpen;
            return false;
        }
        return true;
    };

    // Larger files first (their size as looked at; 0 also where the worker
    // will say why it cannot open it), so one big file does not end the run
    // alone.
    std::vector<size_t> order(files.size());
    std::vector<int> status(files.size(), kExitOk);
    std::vector<uint64_t> written(files.size(), 0);
    std::atomic<size_t> next{0};
    auto convert = [&] {
        for (size_t k; (k = next.fetch_add(1, std::memory_order_relaxed)) < order.size();) {
            const size_t i = order[k];
            Options one = o;
            one.file = files[i].path;
            one.outPath = outputs[i];
            Context c(one);
            c.ShareModule(module.get());
            status[i] = run(c);
            written[i] = c.written();
        }
    };
    InTwoSteps(
        std::min<size_t>(o.jobs, files.size()), look,
        [&] {
            if (!check()) return false;
            for (size_t i = 0; i < files.size(); ++i)
                order[i] = i;
            std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
                return inputLooks[a].size > inputLooks[b].size;
            });
            return true;
        },
        convert);
    if (refused != kExitOk) return refused;

    // One line for the whole run: what became of the files, and the cost.
    uint64_t byStatus[kExitStatuses] = {}, bytes = 0;
    for (size_t i = 0; i < files.size(); ++i) {
        byStatus[status[i] >= 0 && status[i] < kExitStatuses ? status[i] : kExitAborted]++;
        bytes += written[i];
    }
    static const char *const kReasons[kExitStatuses] = {"",           "refused", "cannot open",
                                                        "not an EMF", "aborted", "out of memory"};
    const uint64_t failed = files.size() - byStatus[kExitOk];
    std::string line = "emfhost: " + Grouped(byStatus[kExitOk]) + " converted";
    if (failed != 0) {
        line += ", " + Grouped(failed) + " failed (";
        const char *sep = "";
        for (int s = 1; s < kExitStatuses; ++s)
            if (byStatus[s] != 0) {
                line += sep + Grouped(byStatus[s]) + " " + kReasons[s];
                sep = ", ";
            }
        line += ")";
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    char tail[64];
    std::snprintf(tail, sizeof tail, " bytes written in %.2f s", seconds);
    std::fprintf(stderr, "%s; %s%s\n", line.c_str(), Grouped(bytes).c_str(), tail);

    // The first failure in the order of the arguments decides the status.
    for (int s : status)
        if (s != kExitOk) return s;
    return kExitOk;
}

} // namespace emfhost::tool
