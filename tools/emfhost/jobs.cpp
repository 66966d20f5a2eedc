// emfhost COMMAND --jobs N FILE...: the command once per file, on N worker
// threads.  Each file gets its own context, host file, sink and filter
// instance; the only thing the workers share is the loaded module, which
// keeps no state of its own.  Larger files are started first, so one big
// file does not end the run alone.
#include <sched.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <map>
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

// FILE.emf -> DIR/FILE.ext, DIR being the input's own folder without -o.
std::string OutputOf(const std::string &input, const std::string &dir, const std::string &ext) {
    fs::path name = fs::path(input).filename();
    name.replace_extension(ext);
    return ((dir.empty() ? fs::path(input).parent_path() : fs::path(dir)) / name).string();
}

// The same file whatever the spelling, as far as can be told before
// writing: an existing file is its device and inode (links and symbolic
// links included); one still to be made is its folder's identity and its
// name.  Folders are looked up once, so a run over thousands of files
// under one -o folder costs a stat per file.
class Identities {
  public:
    // `size`, when given, gets the file's size (0 when it is not there).
    std::string Of(const fs::path &path, uintmax_t *size = nullptr) {
        struct stat st;
        if (size != nullptr) *size = 0;
        if (::stat(path.c_str(), &st) == 0) {
            if (size != nullptr && S_ISREG(st.st_mode)) *size = uintmax_t(st.st_size);
            return Inode(st);
        }
        return Folder(path.parent_path()) + '/' + path.filename().string();
    }

  private:
    static std::string Inode(const struct stat &st) {
        char buf[48];
        std::snprintf(buf, sizeof buf, "#%ju:%ju", uintmax_t(st.st_dev), uintmax_t(st.st_ino));
        return buf;
    }
    const std::string &Folder(const fs::path &dir) {
        auto [it, fresh] = folders_.try_emplace(dir.string());
        if (fresh) {
            struct stat st;
            const fs::path d = dir.empty() ? fs::path(".") : dir;
            if (::stat(d.c_str(), &st) == 0) {
                it->second = Inode(st);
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

} // namespace

int RunJobs(const Options &o, const std::vector<std::string> &files, int (*run)(Context &),
            const std::string &ext) {
    // Every output must be new to the run: two inputs of the same name
    // under one -o folder, or an output that is an input, are refused
    // before anything is written.
    std::vector<std::string> outputs;
    std::unordered_map<std::string, size_t> claimed; // identity -> index of its input, or SIZE_MAX
    Identities identity;
    std::vector<uintmax_t> sizes(
        files.size()); // 0 also where the worker will say why it cannot open it
    for (size_t i = 0; i < files.size(); ++i)
        claimed.emplace(identity.Of(files[i], &sizes[i]), SIZE_MAX);
    for (size_t i = 0; i < files.size(); ++i) {
        outputs.push_back(OutputOf(files[i], o.outPath, ext));
        auto [it, fresh] = claimed.emplace(identity.Of(outputs.back()), i);
        if (!fresh) {
            if (it->second == SIZE_MAX)
                std::fprintf(stderr, "emfhost: %s: the output would overwrite an input\n",
                             outputs.back().c_str());
            else
                std::fprintf(stderr, "emfhost: %s and %s would both write %s\n",
                             files[it->second].c_str(), files[i].c_str(), outputs.back().c_str());
            return kExitUsage;
        }
    }

    if (!o.outPath.empty()) {
        std::error_code ec;
        fs::create_directories(o.outPath, ec);
        if (!fs::is_directory(o.outPath)) {
            std::fprintf(stderr, "emfhost: %s: not a folder for the outputs%s%s\n",
                         o.outPath.c_str(), ec ? ": " : "", ec ? ec.message().c_str() : "");
            return kExitCannotOpen;
        }
    }
    std::string error;
    const std::unique_ptr<Module> module = Module::Load(nullptr, &error);
    if (module == nullptr) {
        std::fprintf(stderr, "emfhost: %s\n", error.c_str());
        return kExitCannotOpen;
    }

    std::vector<size_t> order(files.size());
    for (size_t i = 0; i < files.size(); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return sizes[a] > sizes[b]; });

    std::vector<int> status(files.size(), kExitOk);
    std::atomic<size_t> next{0};
    auto worker = [&] {
        for (size_t k; (k = next.fetch_add(1, std::memory_order_relaxed)) < order.size();) {
            const size_t i = order[k];
            Options one = o;
            one.file = files[i];
            one.outPath = outputs[i];
            Context c(one);
            c.ShareModule(module.get());
            status[i] = run(c);
        }
    };
    const size_t n = std::min<size_t>(o.jobs, files.size());
    std::vector<std::thread> threads;
    for (size_t t = 1; t < n; ++t)
        threads.emplace_back(worker);
    worker(); // the main thread is worker 0
    for (std::thread &t : threads)
        t.join();

    // The first failure in the order of the arguments decides the status.
    for (int s : status)
        if (s != kExitOk) return s;
    return kExitOk;
}

} // namespace emfhost::tool
