// The filter interface: routine table, module information, instance life
// cycle, host routine slots, user values, the input buffer option and the
// snapshot copy routines.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <emffilter/emffilter.h>
#include <qlutil.h>

#include "emf_builder.h"
#include "filter/instance.h"
#include "recording.h"

using namespace emftest;

namespace {

// Aborts the process when the module could not be loaded, so callers can use the reference without
// a null check.
const emfhost::Module &M() {
    const emfhost::Module *m = TheModule();
    if (m == nullptr) std::abort();
    return *m;
}

// A name the module does not export comes back as null, so two missing names compare equal. Tests
// that compare two symbols therefore assert first that one of them is not null.
VwRoutine Sym(const char *name) { return reinterpret_cast<VwRoutine>(M().Symbol(name)); }

// A value no slot holds unless the host put it there.
VwRoutine Sentinel(int i) { return reinterpret_cast<VwRoutine>(uintptr_t(0x5EED0000u + i)); }

// ---- routine table ---------------------------------------------------------

struct TableCase {
    // Passed to getRtns as it stands; the flags below say which groups of slots that version must
    // write.
    uint16_t version;
    bool base;      // slots 0..17 filled
    bool doSpecial; // slot 18
    bool clear19;   // slots 19..22 null
    bool clear23;   // slots 23..33 null
};

class RoutineTable : public ::testing::TestWithParam<TableCase> {};

// The table is filled with a different sentinel per slot before the call. A slot the module
// skipped still holds its sentinel, which tells it apart from a slot the module wrote as null.
TEST_P(RoutineTable, WritesExactlyTheSlotsOfItsVersion) {
    const TableCase c = GetParam();
    VwRoutine table[EMF_ROUTINE_TABLE_SLOTS];
    for (int i = 0; i < EMF_ROUTINE_TABLE_SLOTS; ++i)
        table[i] = Sentinel(i);
    M().getRtns(table, c.version);

    // The order is the slot order: the name at index i is the routine expected in slot i.
    const char *names[15] = {"VwStreamOpen", "VwStreamSection", "VwStreamRead", "VwStreamSeek",
                             "VwStreamTell", "VwGetInfo",       "VwGetData",    "VwSetData",
                             "VwLocalUp",    "VwLocalDown",     "VwAllocProc",  "VwFreeProc",
                             "VwSetUser",    "VwSetSoRtn",      "VwStreamClose"};
    for (int i = 0; i < 15; ++i)
        EXPECT_EQ(table[i], c.base ? Sym(names[i]) : Sentinel(i)) << "slot " << i;
    // These two belong to the base group but have no routine: from version 1 on they are
    // overwritten with null, and for version 0 they keep their sentinels.
    for (int i : {15, 16})
        EXPECT_EQ(table[i], c.base ? nullptr : Sentinel(i)) << "slot " << i;
    EXPECT_EQ(table[VW_RTN_DUMMY], c.base ? Sym("SODummy") : Sentinel(VW_RTN_DUMMY));
    EXPECT_EQ(table[VW_RTN_DO_SPECIAL], c.doSpecial ? Sym("VwDoSpecial") : Sentinel(18));
    for (int i = 19; i <= 22; ++i)
        EXPECT_EQ(table[i], c.clear19 ? nullptr : Sentinel(i)) << "slot " << i;
    for (int i = 23; i <= 33; ++i)
        EXPECT_EQ(table[i], c.clear23 ? nullptr : Sentinel(i)) << "slot " << i;
    // The last two slots do not depend on the version. Even version 0, which leaves every other
    // slot alone, sets them to null.
    EXPECT_EQ(table[34], nullptr);
    EXPECT_EQ(table[35], nullptr);
}

// The versions sit on both sides of each step: 0 and 1 for the base group, 18 and 19 for slot 18,
// 22 and 23 for slots 19 to 22, 29 and 30 for slots 23 to 33. 0xFFFF is the largest 16-bit version
// and must behave like 30.
INSTANTIATE_TEST_SUITE_P(Versions, RoutineTable,
                         ::testing::Values(TableCase{0, false, false, false, false},
                                           TableCase{1, true, false, false, false},
                                           TableCase{18, true, false, false, false},
                                           TableCase{19, true, true, false, false},
                                           TableCase{22, true, true, false, false},
                                           TableCase{23, true, true, true, false},
                                           TableCase{29, true, true, true, false},
                                           TableCase{30, true, true, true, true},
                                           TableCase{0xFFFF, true, true, true, true}),
                         [](const auto &info) { return "v" + std::to_string(info.param.version); });

TEST(Exports, SeekAndTellAreOneRoutineAndTheDummyHasFourNames) {
    // Without this check two failed lookups would both be null and the comparison below would
    // pass.
    ASSERT_NE(Sym("VwStreamSeek"), nullptr);
    EXPECT_EQ(Sym("VwStreamSeek"), Sym("VwStreamTell"));
    ASSERT_NE(Sym("SODummy"), nullptr);
    for (const char *alias : {"VwGetSectionData", "VwSetSectionData", "VwStreamReadRecord"})
        EXPECT_EQ(Sym(alias), Sym("SODummy")) << alias;

    VwRoutine table[EMF_ROUTINE_TABLE_SLOTS] = {};
    M().getRtns(table, 30);
    EXPECT_EQ(table[VW_RTN_STREAM_SEEK], table[VW_RTN_STREAM_TELL]);

    // Whatever it is called with, it answers 0.
    auto seek = reinterpret_cast<uint32_t (*)(void *, uint32_t, uint32_t)>(Sym("VwStreamSeek"));
    // The null first argument also shows that the routine does not read through it.
    EXPECT_EQ(seek(nullptr, 0xFFFFFFFFu, 7), 0u);
    // The alias is called with no arguments and its result is dropped; the check is that the call
    // returns.
    reinterpret_cast<void (*)()>(Sym("VwStreamReadRecord"))();
}

TEST(Exports, EveryEntryPointOfTheInterfaceIsThere) {
    // Lookup is by exported string, so an entry point that is renamed or loses its visibility
    // turns up here as null.
    for (const char *name :
         {"VwGetRtns",          "VwGetInfo",       "VwAllocProc",       "VwFreeProc",
          "VwLocalUp",          "VwLocalDown",     "VwSetUser",         "VwSetSoRtn",
          "VwGetData",          "VwSetData",       "VwStreamOpen",      "VwStreamSection",
          "VwStreamRead",       "VwStreamClose",   "VwStreamSeek",      "VwStreamTell",
          "VwDoSpecial",        "SODummy",         "VwGetSectionData",  "VwSetSectionData",
          "VwStreamReadRecord", "EmfSpecialClose", "EmfSpecialGetInfo", "EmfSpecialRead",
          "EmfSpecialSeek",     "EmfSpecialTell"})
        EXPECT_NE(M().Symbol(name), nullptr) << name;
    // Internals stay hidden.
    EXPECT_EQ(M().Symbol("_ZN3emf6RefillEP15HostInputStream"), nullptr);
}

// ---- information items -----------------------------------------------------

struct InfoCase {
    uint16_t item;
    std::vector<uint8_t> bytes; // exactly what is written; empty: nothing, result 0
};

class InfoItems : public ::testing::TestWithParam<InfoCase> {};

// The buffer is filled with 0xAA first, so the test sees both wrong bytes and extra ones. For item
// 1 it expects FC 00 and then 30 untouched bytes; for an item with no bytes it expects result 0
// and all 32 untouched.
TEST_P(InfoItems, WriteExactlyTheirBytes) {
    const InfoCase &c = GetParam();
    uint8_t out[32];
    std::memset(out, 0xAA, sizeof out);
    EXPECT_EQ(M().getInfo(out, c.item), c.bytes.empty() ? 0u : 1u);
    for (size_t i = 0; i < sizeof out; ++i) {
        const uint8_t want = i < c.bytes.size() ? c.bytes[i] : 0xAA;
        EXPECT_EQ(out[i], want) << "byte " << i;
    }
}

// Low byte first whatever the machine's byte order: 2808 is 0x0AF8 and becomes F8 0A.
std::vector<uint8_t> Le16(uint16_t v) { return {uint8_t(v), uint8_t(v >> 8)}; }
std::vector<uint8_t> Le32(uint32_t v) {
    return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
}

// Items 8 and 9 depend on when the module was built and have their own test below. A zero value is
// not the same as no value: item 3 returns 1 and writes two zero bytes, while item 0 returns 0 and
// writes nothing.
INSTANTIATE_TEST_SUITE_P(
    Fixed, InfoItems,
    ::testing::Values(InfoCase{0, {}}, InfoCase{1, Le16(252)}, InfoCase{2, Le16(2808)},
                      InfoCase{3, Le16(0)}, InfoCase{4, Le16(400)}, InfoCase{5, Le16(440)},
                      InfoCase{6, Le16(1)}, InfoCase{7, Le16(1564)}, InfoCase{10, Le16(0)},
                      InfoCase{11, Le16(0)}, InfoCase{12, Le32(0x12345678)}, InfoCase{13, Le32(0)},
                      InfoCase{14, {}}, InfoCase{15, {}}, InfoCase{0xFFFF, {}}),
    [](const auto &info) { return "item" + std::to_string(info.param.item); });

// The values change with each build, so the test checks the shape of the text, its terminating NUL
// and the first byte after it.
TEST(InfoItems, BuildDateAndTimeAreCompileMacroText) {
    uint8_t out[32];
    std::memset(out, 0xAA, sizeof out);
    ASSERT_EQ(M().getInfo(out, 8), 1u);
    // "Mmm dd yyyy": month name, day padded with a space, year; then a NUL.
    const std::string date(reinterpret_cast<const char *>(out), 11);
    const std::string months = "JanFebMarAprMayJunJulAugSepOctNovDec";
    // This has to be checked apart from the next line, because npos is itself a multiple of 3 and
    // would pass there.
    EXPECT_NE(months.find(date.substr(0, 3)), std::string::npos) << date;
    // A real month name starts at a multiple of 3. A run across two names, such as "anF" at offset
    // 1, is found in the string but fails here.
    EXPECT_TRUE(months.find(date.substr(0, 3)) % 3 == 0) << date;
    EXPECT_EQ(date[3], ' ');
    // A day below 10 has a space in this place, as in "Jan  5", so a space is accepted beside the
    // digits 1 to 3.
    EXPECT_TRUE(date[4] == ' ' || (date[4] >= '1' && date[4] <= '3')) << date;
    EXPECT_TRUE(date[5] >= '0' && date[5] <= '9') << date;
    EXPECT_EQ(date[6], ' ');
    for (int i = 7; i < 11; ++i)
        EXPECT_TRUE(date[i] >= '0' && date[i] <= '9') << date;
    EXPECT_EQ(out[11], 0);
    EXPECT_EQ(out[12], 0xAA) << "item 8 writes exactly 12 bytes";

    std::memset(out, 0xAA, sizeof out);
    ASSERT_EQ(M().getInfo(out, 9), 1u);
    const std::string time(reinterpret_cast<const char *>(out), 8);
    // The text is "hh:mm:ss": digits everywhere but at 2 and 5, where the colons are. Eight
    // characters and the NUL make the 9 bytes checked below.
    for (int i : {0, 1, 3, 4, 6, 7})
        EXPECT_TRUE(time[i] >= '0' && time[i] <= '9') << time;
    EXPECT_EQ(time[2], ':');
    EXPECT_EQ(time[5], ':');
    EXPECT_EQ(out[8], 0);
    EXPECT_EQ(out[9], 0xAA) << "item 9 writes exactly 9 bytes";
}

// ---- instance life cycle and host routine slots ------------------------------

// An instance driven by hand, without the reference host's driver.
struct Instance {
    // Declared here so that it outlives the stream: the destructor body takes the stream down
    // before the members, this file among them, are destroyed.
    std::unique_ptr<emfhost::FileObject> file = emfhost::MemoryFile(MinimalEmf());
    FilterProc *proc = M().allocProc();
    // Stays null until Up() is called; the destructor uses that to skip localDown for an instance
    // that was never brought up.
    HostInputStream *stream = nullptr;

    void Up() { M().localUp(file->file(), &stream, proc, nullptr); }
    // Undoes the set-up in reverse: the stream goes down first and must hand back the very host
    // file it was given, then the block from allocProc is freed.
    ~Instance() {
        if (stream != nullptr) {
            HostFile *back = nullptr;
            M().localDown(stream, &back);
            EXPECT_EQ(back, file->file());
        }
        M().freeProc(proc);
    }
    // Indices of slots that do not hold SODummy.
    std::vector<int> Installed() const {
        // An empty slot holds the address of SODummy, not null, so that is what counts as not
        // installed.
        std::vector<int> out;
        for (int i = 0; i < EMF_HOST_ROUTINE_SLOTS; ++i)
            if (proc->slots[i] != Sym("SODummy")) out.push_back(i);
        return out;
    }
};

// Slot index of a host routine id: ids 1..150 in order, without 119 and 120.
int SlotIndexOf(int id) {
    // Counts the ids below this one that have a slot: id 1 gives 0, 118 gives 117, 121 gives 118
    // and 150 gives 147. Pass only ids that have a slot: 119 and 120 would give 118, which belongs
    // to 121.
    int index = 0;
    for (int i = 1; i < id; ++i)
        if (i != 119 && i != 120) ++index;
    return index;
}

TEST(Instance, StartsZeroFilledAndFreesThroughItsOwnAddress) {
    FilterProc *p = M().allocProc();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->self, p);
    const auto *bytes = reinterpret_cast<const uint8_t *>(p);
    // The check stops at self, the one field just seen to be set; what lies behind it is not
    // examined.
    for (size_t i = 0; i < offsetof(FilterProc, self); ++i)
        ASSERT_EQ(bytes[i], 0) << "byte " << i;
    M().freeProc(p); // ASan reports a bad or missing free

    // A block whose self is null is left alone.
    auto *foreign = static_cast<FilterProc *>(calloc(1, sizeof(FilterProc)));
    // If this released the block, the free() below would be a double free.
    M().freeProc(foreign);
    free(foreign);
}

TEST(HostRoutineSlots, LocalUpEmptiesEverySlotEvenRoutinesInstalledBefore) {
    Instance in;
    M().setSoRtn(SO_PALETTE_ENTRY, Sentinel(1), in.proc);
    M().setSoRtn(SO_END_SPECIAL_REF, Sentinel(2), in.proc);
    // Shows that the routines really were in place, so the empty result after Up() comes from
    // localUp. A host must therefore install its routines after localUp.
    EXPECT_EQ(in.proc->slots[SlotIndexOf(SO_PALETTE_ENTRY)], Sentinel(1));
    EXPECT_EQ(in.proc->slots[SlotIndexOf(SO_END_SPECIAL_REF)], Sentinel(2));
    in.Up();
    ASSERT_NE(in.stream, nullptr);
    EXPECT_TRUE(in.Installed().empty());
}

TEST(HostRoutineSlots, IdsWithoutASlotChangeNothing) {
    Instance in;
    in.Up();
    // The ids lie just outside the valid range (0 and 151), in its gap (119 and 120) and at the
    // 16-bit limits.
    for (int16_t id : {int16_t(0), int16_t(-1), int16_t(119), int16_t(120), int16_t(151),
                       int16_t(INT16_MIN), int16_t(INT16_MAX)}) {
        M().setSoRtn(id, Sentinel(id), in.proc);
        EXPECT_TRUE(in.Installed().empty()) << "id " << id;
    }
}

TEST(HostRoutineSlots, EachIdHasItsOwnSlotAndNullMeansTheDummy) {
    Instance in;
    in.Up();
    // 118 and 121 lie on either side of the gap and must land in neighbouring slots, 117 and 118.
    for (int id : {1, 2, 5, 118, 121, 147, 148, 150}) {
        M().setSoRtn(int16_t(id), Sentinel(id), in.proc);
        // Comparing the whole list, not one slot, also shows that no other slot was touched.
        EXPECT_EQ(in.Installed(), std::vector<int>{SlotIndexOf(id)}) << "id " << id;
        EXPECT_EQ(in.proc->slots[SlotIndexOf(id)], Sentinel(id));
        // Puts the dummy back, so the next id starts with every slot empty.
        M().setSoRtn(int16_t(id), nullptr, in.proc);
        EXPECT_TRUE(in.Installed().empty()) << "id " << id;
    }
}

// A host of plain C routines: checks that every call carries the user values.
struct UserCheck {
    std::vector<std::pair<void *, void *>> seen;
    int entries = 0;
};
// Global because the host routines are plain function pointers and cannot carry state. Tests that
// use it reset it first.
UserCheck gUserCheck;
// These routines differ in their leading parameters, but each takes the two user values last and
// records them.
void OnKind(uint32_t, uint32_t, uint32_t, void *u1, void *u2) {
    gUserCheck.seen.push_back({u1, u2});
}
void OnHeader(const void *, void *u1, void *u2) { gUserCheck.seen.push_back({u1, u2}); }
void OnPalette(void *u1, void *u2) { gUserCheck.seen.push_back({u1, u2}); }
void OnEntry(uint32_t, uint32_t, uint32_t, void *u1, void *u2) {
    gUserCheck.entries++;
    gUserCheck.seen.push_back({u1, u2});
}
void OnAttr(uint32_t, uint32_t, const void *, void *u1, void *u2) {
    gUserCheck.seen.push_back({u1, u2});
}

TEST(HostRoutineSlots, CallsEndWithTheUserValuesAndEmptySlotsAreSilent) {
    gUserCheck = {};
    Instance in;
    in.Up();
    // The cast drops the signature, so the compiler cannot notice a routine whose parameters
    // differ from what the module passes.
    auto R = [](auto fn) { return reinterpret_cast<VwRoutine>(fn); };
    M().setSoRtn(SO_SET_SECTION_KIND, R(&OnKind), in.proc);
    M().setSoRtn(SO_SET_GRAPHIC_HEADER, R(&OnHeader), in.proc);
    M().setSoRtn(SO_PALETTE_BEGIN, R(&OnPalette), in.proc);
    M().setSoRtn(SO_PALETTE_ENTRY, R(&OnEntry), in.proc);
    M().setSoRtn(SO_PALETTE_END, R(&OnPalette), in.proc);
    M().setSoRtn(SO_EMIT_GRAPHIC_ATTR, R(&OnAttr), in.proc);
    void *u1 = reinterpret_cast<void *>(uintptr_t(0x1111)),
         *u2 = reinterpret_cast<void *>(uintptr_t(0x2222));
    // The two values differ, so a call that swapped them would fail the checks below.
    M().setUser(u1, u2, in.proc);
    uint8_t fileInfo[64] = {};
    ASSERT_EQ(M().streamOpen(in.stream, 0, nullptr, fileInfo, in.proc), EMF_OK);
    ASSERT_EQ(M().streamSection(in.stream, in.proc), EMF_OK);
    EXPECT_EQ(gUserCheck.entries, 256);
    // 256 palette entries and 10 other calls.
    EXPECT_EQ(gUserCheck.seen.size(), 266u);
    for (const auto &s : gUserCheck.seen) {
        EXPECT_EQ(s.first, u1);
        EXPECT_EQ(s.second, u2);
    }

    // With the palette entry routine taken out again, the section start
    // sends no entries and everything else as before.
    gUserCheck = {};
    M().setSoRtn(SO_PALETTE_ENTRY, nullptr, in.proc);
    // The section is started again on the stream that is already open. Without the 256 entry
    // calls, 10 of the 266 remain.
    ASSERT_EQ(M().streamSection(in.stream, in.proc), EMF_OK);
    EXPECT_EQ(gUserCheck.entries, 0);
    EXPECT_EQ(gUserCheck.seen.size(), 10u);
    M().streamClose(in.stream, in.proc);
}

// A host that installs no routine at all: the empty slots answer the break
// questions with 0, so the loop reads on past EMR_EOF; the end of input is
// fatal, and with no SOAbort installed the module unwinds to its entry point
// and reports bad data instead of going on.
TEST(HostRoutineSlots, AHostWithNoRoutinesGetsADeterministicEnd) {
    Instance in;
    in.Up();
    uint8_t fileInfo[64] = {};
    ASSERT_EQ(M().streamOpen(in.stream, 0, nullptr, fileInfo, in.proc), EMF_OK);
    ASSERT_EQ(M().streamSection(in.stream, in.proc), EMF_OK);
    auto dummy = reinterpret_cast<uint32_t (*)(void)>(Sym("SODummy"));
    EXPECT_EQ(dummy(), 0u);
    EXPECT_EQ(M().streamRead(in.stream, in.proc), ERR_BAD_DATA);
    M().streamClose(in.stream, in.proc);
}

// ---- input buffer size: option 112 -----------------------------------------

struct BufferCase {
    uint32_t kb; // 0: the option is not set (the service refuses it)
    // Separates an option that was never set from one set to 0; both carry kb 0.
    bool set;
    uint32_t bytes;
};

class BufferOption : public ::testing::TestWithParam<BufferCase> {};

TEST_P(BufferOption, FirstReadAsksForTheWholeBuffer) {
    const BufferCase c = GetParam();
    // A file longer than every buffer, so the size asked for shows.
    EmfBuilder b;
    // The 70000 bytes of comment data exceed the largest buffer tested, 65536.
    b.Begin(EMR_GDICOMMENT).U32(70000).Pad(70000).End();
    auto file = emfhost::MemoryFile(b.Finish());
    FilterProc *proc = M().allocProc();
    HostInputStream *stream = nullptr;
    QlOptionSet options{};
    if (c.set) QlSetOption(&options, OPTION_INPUT_BUFFER_KB, c.kb);
    M().localUp(file->file(), &stream, proc, &options);
    ASSERT_NE(stream, nullptr);
    uint8_t fileInfo[64] = {};
    EXPECT_EQ(M().streamOpen(stream, 0, nullptr, fileInfo, proc), EMF_OK);
    ASSERT_FALSE(file->log.readSizes.empty());
    // The log holds the size the module asked for, so the first entry is the buffer size itself.
    EXPECT_EQ(file->log.readSizes[0], c.bytes);
    M().streamClose(stream, proc);
    HostFile *back;
    M().localDown(stream, &back);
    M().freeProc(proc);
}

// 0x400000 KB is 4194304 times 1024, exactly 2 to the 32nd, which becomes 0 in 32 bits. It falls
// back to 2048 like the plain 0.
INSTANTIATE_TEST_SUITE_P(Sizes, BufferOption,
                         ::testing::Values(BufferCase{0, false, 2048}, BufferCase{1, true, 1024},
                                           BufferCase{2, true, 2048}, BufferCase{8, true, 8192},
                                           BufferCase{64, true, 65536},
                                           // Values whose byte count is 0 or does not fit
                                           // in 32 bits get the default.
                                           BufferCase{0, true, 2048},
                                           BufferCase{0x400000, true, 2048}),
                         [](const auto &info) {
                             // Two cases have kb 0, and test names must be unique, so the one
                             // without the option is called "unset".
                             return (info.param.set ? "kb" + std::to_string(info.param.kb)
                                                    : std::string("unset"));
                         });

TEST(BufferOption, ReferenceHostPassesItThrough) {
    for (uint32_t kb : {0u, 1u, 64u}) {
        emfhost::RunOptions o;
        o.bufferKb = kb;
        Recording run = RunBytes(MinimalEmf(), o);
        ASSERT_FALSE(run.fileLog.readSizes.empty());
        // A bufferKb of 0 in the run options stands for the default size, not for an empty buffer.
        EXPECT_EQ(run.fileLog.readSizes[0], (kb == 0 ? EMF_DEFAULT_BUFFER_KB : kb) * 1024u);
    }
}

// ---- snapshot copy -----------------------------------------------------------

TEST(Snapshot, GetAndSetCopyExactly252Bytes) {
    // Up() is not called: the copy routines need only the block from allocProc, not an open
    // stream.
    Instance in;
    uint8_t pattern[EMF_SNAPSHOT_SIZE];
    // Multiplying by 7 gives 252 different byte values (3, 10, 17 and so on, wrapping past 255),
    // so bytes copied to the wrong offset show up.
    for (uint32_t i = 0; i < EMF_SNAPSHOT_SIZE; ++i)
        pattern[i] = uint8_t(i * 7 + 3);
    // The 8 bytes of 0xAA behind the pattern are bait: if setData copied one byte too many, 0xAA
    // would replace the zero checked below.
    uint8_t guard[EMF_SNAPSHOT_SIZE + 8];
    std::memset(guard, 0xAA, sizeof guard);
    std::memcpy(guard, pattern, EMF_SNAPSHOT_SIZE);
    M().setData(guard, in.proc);
    EXPECT_EQ(std::memcmp(&in.proc->snap, pattern, EMF_SNAPSHOT_SIZE), 0);
    // The byte after the snapshot is not part of it.
    EXPECT_EQ(reinterpret_cast<const uint8_t *>(in.proc)[EMF_SNAPSHOT_SIZE], 0);

    uint8_t out[EMF_SNAPSHOT_SIZE + 8];
    std::memset(out, 0x55, sizeof out);
    M().getData(out, in.proc);
    EXPECT_EQ(std::memcmp(out, pattern, EMF_SNAPSHOT_SIZE), 0);
    // The tail keeps its 0x55 filler, which shows that getData stops at the snapshot size as well.
    for (size_t i = EMF_SNAPSHOT_SIZE; i < sizeof out; ++i)
        EXPECT_EQ(out[i], 0x55) << i;
}

} // namespace
