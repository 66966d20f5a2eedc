// The output reference says, for every host routine, command and attribute,
// which records produce it (docs/output-sources.txt, kept by hand; the
// generator checks its names and payloads against the headers).  This test
// checks those lists against the module itself: it reads real files one
// stop at a time and requires every call made while a stretch of records
// was read to be listed for one of those records, and every stop to come
// after a record listed as one that asks whether to stop.
//
// With the host answering 1 to every break, each VwStreamRead call reads
// the records from one stop to the next, so a call is pinned to a handful
// of records; calls made by VwStreamOpen and VwStreamSection are pinned to
// those entry points.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "emfhost/host.h"
#include "recording.h"
#include "sample.h"

namespace {

using emftest::Call;

// NAME -> its "from" list, as written in docs/output-sources.txt; the
// break lists of SO_SIGNAL_BREAK under "break-always" and "break-sometimes".
using Sources = std::map<std::string, std::set<std::string>>;

std::string Trim(const std::string &s) {
    const size_t b = s.find_first_not_of(" \t\r");
    const size_t e = s.find_last_not_of(" \t\r");
    return b == std::string::npos ? "" : s.substr(b, e - b + 1);
}

Sources ReadSources() {
    Sources out;
    std::ifstream in(std::string(EMF_SOURCE_DIR) + "/docs/output-sources.txt");
    std::string current;
    for (std::string line; std::getline(in, line);) {
        line = Trim(line);
        if (line.size() > 2 && line.front() == '[' && line.back() == ']') {
            current = line.substr(1, line.size() - 2);
            out[current];
        } else if (!current.empty() && line.find('=') != std::string::npos) {
            const std::string key = Trim(line.substr(0, line.find('=')));
            if (key != "from" && key != "break-always" && key != "break-sometimes") continue;
            std::istringstream words(line.substr(line.find('=') + 1));
            for (std::string w; words >> w;)
                out[key == "from" ? current : key].insert(w);
        }
    }
    return out;
}

// Code names by value from the public header: SO_ routine ids, GOP_ and
// GAT_ codes (which share some values, so they are kept apart).
struct Names {
    std::map<uint32_t, std::string> routines, commands, attributes;
};

Names ReadNames() {
    Names n;
    std::ifstream in(std::string(EMF_SOURCE_DIR) + "/include/emffilter/emffilter_codes.h");
    for (std::string line; std::getline(in, line);) {
        // #define NAME VALUE ...
        std::istringstream words(line);
        std::string define, name, value;
        if (!(words >> define >> name >> value) || define != "#define") continue;
        auto *table = name.rfind("SO_", 0) == 0    ? &n.routines
                      : name.rfind("GOP_", 0) == 0 ? &n.commands
                      : name.rfind("GAT_", 0) == 0 ? &n.attributes
                                                   : nullptr;
        if (table == nullptr) continue;
        (*table)[uint32_t(std::stoul(value, nullptr, 0))] = name;
    }
    return n;
}

// The name under which the reference lists a call.
std::string KeyOf(const Call &c, const Names &names) {
    auto find = [](const std::map<uint32_t, std::string> &t, uint32_t v) {
        auto it = t.find(v);
        return it != t.end() ? it->second : "unknown " + std::to_string(v);
    };
    if (c.routine == SO_EMIT_GRAPHIC) return find(names.commands, c.code);
    if (c.routine == SO_EMIT_GRAPHIC_ATTR) return find(names.attributes, c.code);
    return find(names.routines, uint32_t(c.routine));
}

struct Stretch {
    std::string phase;             // VwStreamOpen, VwStreamSection, VwStreamRead
    std::set<std::string> records; // the records read (VwStreamRead only)
    std::string last;              // the last of them
    std::vector<Call> calls;       // what the host received meanwhile
    uint32_t from = 0;             // file offset of the first record
    bool aborted = false;          // records: every one from `from` on
};

// Every record header of the file, walked once from the start: (offset, name).
std::vector<std::pair<uint32_t, std::string>> AllRecords(const emfhost::FileObject &file) {
    std::vector<std::pair<uint32_t, std::string>> out;
    emfhost::WalkRecords(
        file, 0,
        [](void *p, uint32_t offset, uint32_t type, uint32_t) {
            static_cast<std::vector<std::pair<uint32_t, std::string>> *>(p)->emplace_back(
                offset, emfhost::RecordTypeName(type));
        },
        &out);
    return out;
}

// Reads one file a stop at a time and cuts what the host received into
// stretches.  An aborted stretch is given every record from its start on.
std::vector<Stretch> ReadInStretches(const std::vector<uint8_t> &bytes) {
    std::vector<Stretch> out;
    const emfhost::Module *module = emftest::TheModule();
    if (module == nullptr) return out;
    auto file = emfhost::MemoryFile(bytes.data(), bytes.size(), /*borrow=*/true);
    emftest::RecordingSink sink;
    emfhost::RunOptions options;
    options.policy = emfhost::StopPolicy::EveryBreak;
    emfhost::Session session(*module, *file, sink, options);
    if (!session.Up()) return out;
    auto cut = [&](const std::string &phase, size_t begin) {
        Stretch s;
        s.phase = phase;
        s.calls.assign(sink.calls.begin() + long(begin), sink.calls.end());
        out.push_back(std::move(s));
        return sink.calls.size();
    };
    const auto records = AllRecords(*file);
    size_t mark = 0;
    const uint32_t opened = session.Open();
    mark = cut("VwStreamOpen", mark);
    if (opened != EMF_OK || session.aborted()) return out;
    session.Section();
    mark = cut("VwStreamSection", mark);
    for (uint32_t calls = 0; calls < 1000000 && !session.aborted(); ++calls) {
        const uint32_t before = session.resumePosition();
        uint32_t result = 0;
        const bool returned = session.Read(&result);
        mark = cut("VwStreamRead", mark);
        Stretch &s = out.back();
        s.from = before;
        s.aborted = !returned;
        const uint32_t after = returned ? session.resumePosition() : UINT32_MAX;
        // The walk's offsets only grow: every size is at least 1, and an end
        // that wraps past 2^32 stops it.
        auto it = std::lower_bound(records.begin(), records.end(), before,
                                   [](const auto &r, uint32_t v) { return r.first < v; });
        for (; it != records.end() && it->first < after; ++it) {
            s.records.insert(it->second);
            s.last = it->second;
        }
        if (!returned || result != EMF_OK || session.AtEndOfFile()) break;
    }
    return out;
}

// Every call of every stretch is listed for its entry point or for one of
// its records.  Returns the failures, one line each (the first few only).
std::vector<std::string> Unlisted(const std::string &name, const std::vector<Stretch> &stretches,
                                  const Sources &sources, const Names &names,
                                  std::set<std::string> *seen) {
    std::vector<std::string> failures;
    std::set<std::string> reported;
    for (const Stretch &s : stretches) {
        for (const Call &c : s.calls) {
            // The two emit routines are listed code by code.
            const bool emit = c.routine == SO_EMIT_GRAPHIC || c.routine == SO_EMIT_GRAPHIC_ATTR;
            const std::string key = KeyOf(c, names);
            seen->insert(key);
            auto it = sources.find(key);
            if (it == sources.end()) {
                if (reported.insert(key).second)
                    failures.push_back(key + " is not in docs/output-sources.txt");
                continue;
            }
            const std::set<std::string> &from = it->second;
            bool listed = from.count(s.phase) != 0 && (!emit || s.phase != "VwStreamRead");
            for (const std::string &r : s.records)
                listed = listed || from.count(r) != 0;
            if (listed || !reported.insert(key).second) continue;
            std::string records;
            for (const std::string &r : s.records)
                records += (records.empty() ? "" : " ") + r;
            std::ostringstream line;
            line << name << ": " << key << " came during " << s.phase;
            if (s.phase == "VwStreamRead")
                line << " of the records from offset " << s.from << " {" << records << "}";
            line << ", none of which docs/output-sources.txt lists for it";
            failures.push_back(line.str());
        }
    }
    return failures;
}

// The host stops at every break, so a stretch that ended on BREAK_RECORD
// ends with a record listed as breaking, and no record listed as always
// breaking sits anywhere else in a stretch.  (Aborted stretches are given
// more records than were read, and an EMR_ABORTPATH makes its path's
// records pass unhandled, so such stretches are left out.)
std::vector<std::string> BreaksUnlike(const std::string &name,
                                      const std::vector<Stretch> &stretches,
                                      const Sources &sources) {
    std::vector<std::string> failures;
    const std::set<std::string> none;
    auto list = [&](const char *k) -> const std::set<std::string> & {
        auto it = sources.find(k);
        return it != sources.end() ? it->second : none;
    };
    const std::set<std::string> &always = list("break-always");
    const std::set<std::string> &sometimes = list("break-sometimes");
    for (const Stretch &s : stretches) {
        if (s.phase != "VwStreamRead" || s.aborted || s.records.count("EMR_ABORTPATH")) continue;
        bool broke = false;
        for (const Call &c : s.calls)
            broke = broke || (c.routine == SO_SIGNAL_BREAK && c.code == BREAK_RECORD);
        if (broke && !always.count(s.last) && !sometimes.count(s.last))
            failures.push_back(name + ": the module asked to stop after " + s.last + " (offset " +
                               std::to_string(s.from) +
                               " on), which break-always and break-sometimes do not list");
        for (const std::string &r : s.records)
            if (always.count(r) && !(broke && r == s.last))
                failures.push_back(name + ": " + r + " is listed in break-always, but the " +
                                   "module went on after it (records from offset " +
                                   std::to_string(s.from) + ")");
    }
    return failures;
}

TEST(OutputReference, EveryCallOfTheSampleIsListedForItsRecords) {
    const Sources sources = ReadSources();
    const Names names = ReadNames();
    ASSERT_FALSE(sources.empty()) << "docs/output-sources.txt is missing or empty";
    ASSERT_FALSE(names.commands.empty());
    const auto stretches = ReadInStretches(emftest::SampleEmf());
    ASSERT_GT(stretches.size(), 3u) << "the sample was not read to its end";
    std::set<std::string> seen;
    for (const std::string &f : Unlisted("sample.emf", stretches, sources, names, &seen))
        ADD_FAILURE() << f;
    for (const std::string &f : BreaksUnlike("sample.emf", stretches, sources))
        ADD_FAILURE() << f;
    // The sample exercises every subsystem; a reading that sends none of
    // these has gone wrong before the lists are even looked at.
    for (const char *k : {"GOP_RECTANGLE", "GOP_POLY_BEGIN", "GAT_PEN", "GOP_TEXT_BEGIN"})
        EXPECT_TRUE(seen.count(k)) << k << " not seen in the sample";
}

TEST(OutputReference, EveryCallOfTheCorpusIsListedForItsRecords) {
    const std::vector<std::string> corpus = emftest::Corpus();
    if (corpus.empty()) GTEST_SKIP() << "no corpus at " << EMF_CORPUS_DIR;
    const Sources sources = ReadSources();
    const Names names = ReadNames();
    std::set<std::string> seen;
    size_t failures = 0;
    for (const std::string &path : corpus) {
        const auto stretches = ReadInStretches(emftest::ReadFileBytes(path));
        for (const std::string &f : Unlisted(path, stretches, sources, names, &seen))
            if (++failures <= 20) ADD_FAILURE() << f;
        for (const std::string &f : BreaksUnlike(path, stretches, sources))
            if (++failures <= 20) ADD_FAILURE() << f;
    }
    EXPECT_EQ(failures, 0u) << "calls not listed for their records (first 20 above)";
    // Which listed entries the corpus never produced: informative only.
    std::string unseen;
    for (const auto &[key, from] : sources)
        if (!seen.count(key)) unseen += " " + key;
    std::cout << "[ info ] not produced by the corpus:" << (unseen.empty() ? " none" : unseen)
              << "\n";
}

} // namespace
