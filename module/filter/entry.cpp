// The filter interface: routine table, module information, instance life
// cycle, host routine slots, user values and position snapshots.
#include <dlfcn.h>

#include <cstring>

#include "filter/export.h"
#include "filter/heap.h"
#include "filter/instance.h"
#include "input/input_stream.h"
#include "objects/objects.h"

using namespace emf;

namespace {

// The module handle, kept at load time; the only module-wide state.
void *gModuleHandle;

__attribute__((constructor)) void OnModuleLoad() {
    Dl_info info;
    if (dladdr(reinterpret_cast<void *>(&OnModuleLoad), &info) != 0) gModuleHandle = info.dli_fbase;
}

// The file type this module reads, as the host's registry knows it.  Not
// read by any entry point.
struct FileTypeRecord {
    uint16_t id;
    uint8_t version;
    char name[26];
};
__attribute__((used))
const FileTypeRecord kFileType = {EMF_FILE_TYPE_ID, 6, "Windows Enhanced Metafile"};

VwRoutine AsRoutine(auto fn) { return reinterpret_cast<VwRoutine>(fn); }

} // namespace

EMF_EXPORT uint32_t VwStreamSeek(void) { return 0; }
EMF_EXPORT uint32_t VwStreamTell(void) __attribute__((alias("VwStreamSeek")));

EMF_EXPORT void VwGetRtns(VwRoutine *table, uint16_t version) {
    table[34] = nullptr;
    table[35] = nullptr;
    if (version == 0) return;
    table[VW_RTN_STREAM_OPEN] = AsRoutine(&VwStreamOpen);
    table[VW_RTN_STREAM_SECTION] = AsRoutine(&VwStreamSection);
    table[VW_RTN_STREAM_READ] = AsRoutine(&VwStreamRead);
    table[VW_RTN_STREAM_SEEK] = AsRoutine(&VwStreamSeek);
    table[VW_RTN_STREAM_TELL] = AsRoutine(&VwStreamTell);
    table[VW_RTN_GET_INFO] = AsRoutine(&VwGetInfo);
    table[VW_RTN_GET_DATA] = AsRoutine(&VwGetData);
    table[VW_RTN_SET_DATA] = AsRoutine(&VwSetData);
    table[VW_RTN_LOCAL_UP] = AsRoutine(&VwLocalUp);
    table[VW_RTN_LOCAL_DOWN] = AsRoutine(&VwLocalDown);
    table[VW_RTN_ALLOC_PROC] = AsRoutine(&VwAllocProc);
    table[VW_RTN_FREE_PROC] = AsRoutine(&VwFreeProc);
    table[VW_RTN_SET_USER] = AsRoutine(&VwSetUser);
    table[VW_RTN_SET_SO_RTN] = AsRoutine(&VwSetSoRtn);
    table[VW_RTN_STREAM_CLOSE] = AsRoutine(&VwStreamClose);
    table[15] = nullptr;
    table[16] = nullptr;
    table[VW_RTN_DUMMY] = &SODummy;
    if (version >= 19) table[VW_RTN_DO_SPECIAL] = AsRoutine(&VwDoSpecial);
    if (version >= 23)
        for (int i = 19; i <= 22; ++i)
            table[i] = nullptr;
    if (version >= 30)
        for (int i = 23; i <= 33; ++i)
            table[i] = nullptr;
}

EMF_EXPORT uint32_t VwGetInfo(void *out, uint16_t item) {
    auto put16 = [out](uint16_t v) { std::memcpy(out, &v, 2); };
    auto put32 = [out](uint32_t v) { std::memcpy(out, &v, 4); };
    switch (item) {
    case 1: put16(EMF_SNAPSHOT_SIZE); return 1;
    case 2: put16(EMF_INSTANCE_DATA_SIZE); return 1;
    case 3: put16(0); return 1;
    case 4: put16(400); return 1;
    case 5: put16(440); return 1;
    case 6: put16(1); return 1;
    case 7: put16(EMF_FILE_TYPE_ID); return 1;
    case 8: std::memcpy(out, __DATE__, 12); return 1; // "Mmm dd yyyy" and its NUL
    case 9: std::memcpy(out, __TIME__, 9); return 1;  // "hh:mm:ss" and its NUL
    case 10:
    case 11: put16(0); return 1;
    case 12: put32(0x12345678u); return 1;
    case 13: put32(0); return 1;
    default: return 0;
    }
}
static_assert(sizeof(__DATE__) == 12 && sizeof(__TIME__) == 9);

EMF_EXPORT FilterProc *VwAllocProc(void) {
    auto *p = static_cast<FilterProc *>(MemCalloc(1, sizeof(FilterProc)));
    if (p != nullptr) p->self = p;
    return p;
}

EMF_EXPORT void VwFreeProc(FilterProc *proc) {
    if (proc->self != nullptr) MemFree(proc->self);
}

EMF_EXPORT void VwLocalUp(HostFile *file, HostInputStream **streamOut, FilterProc *proc,
                          void *optionContext) {
    uint8_t value[16] = {};
    uint32_t size = sizeof value;
    uint32_t kb = EMF_DEFAULT_BUFFER_KB;
    if (UTGetGlobalOption(OPTION_INPUT_BUFFER_KB, value, &size, optionContext) == 0)
        std::memcpy(&kb, value, 4);
    // The buffer size is a 32-bit byte count; a kilobyte figure that does
    // not fit (or 0) gets the default instead.
    if (kb == 0 || kb > (UINT32_MAX >> 11)) kb = EMF_DEFAULT_BUFFER_KB;
    *streamOut = CreateInputStream(file, kb * 1024u);
    for (VwRoutine &slot : proc->slots)
        slot = &SODummy;
}

EMF_EXPORT void VwLocalDown(HostInputStream *stream, HostFile **fileOut) {
    *fileOut = DestroyInputStream(stream);
}

EMF_EXPORT void VwSetUser(void *user1, void *user2, FilterProc *proc) {
    proc->user1 = user1;
    proc->user2 = user2;
}

EMF_EXPORT void VwSetSoRtn(int16_t id, VwRoutine routine, FilterProc *proc) {
    if (id < 1 || id > EMF_HOST_ROUTINE_MAX || id == 119 || id == 120) return;
    proc->slots[SlotOf(id)] = routine != nullptr ? routine : &SODummy;
}

EMF_EXPORT void VwGetData(void *dst, FilterProc *proc) {
    std::memcpy(dst, &proc->snap, sizeof proc->snap);
}

EMF_EXPORT void VwSetData(const void *src, FilterProc *proc) {
    std::memcpy(&proc->snap, src, sizeof proc->snap);
    emf::ClipLogTrim(proc); // the records after the position are read again
}

namespace emf {

void Abort(FilterProc *p, uint32_t code) {
    HostRoutine<SOAbortFn>(p, SO_ABORT)(code, p->user1, p->user2);
    // The host's SOAbort returned, which it must not: unwind to the entry
    // point instead of going on with no value.
    LeaveWith(p, code == ABORT_BAD_DATA ? ERR_BAD_DATA : ERR_NO_MEMORY);
}

void LeaveWith(FilterProc *p, uint32_t result) {
    p->unwindResult = result;
    if (p->unwind == nullptr) __builtin_trap(); // a fatal report outside any entry point
    std::longjmp(*p->unwind, 1);
}

} // namespace emf
