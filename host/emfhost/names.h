// Names of the codes that cross the module's edge, for traces, reports and
// test messages.  The numbers come from emffilter_codes.h; each name is
// written once, in names.cpp.  Lookups return null for an unknown code
// (RecordTypeName, in host.h, never does).
#pragma once

#include <cstdint>

namespace emfhost {

struct CodeName {
    uint32_t code;
    const char *name;
};

const char *HostRoutineName(uint32_t id);      // "SOEmitGraphic"
const char *GraphicCommandName(uint32_t code); // "GOP_POLY_BEGIN"
const char *GraphicAttrName(uint32_t code);    // "GAT_PEN"
const char *BreakKindName(uint32_t kind);      // "BREAK_RECORD"
const char *AbortCodeName(uint32_t code);      // "ABORT_BAD_DATA"
const char *ResultName(uint32_t result);       // "ERR_BAD_DATA"
const char *SpecialCharName(uint32_t kind);    // "SOCHAR_TAB"
const char *TextPropertyName(uint32_t prop);   // "SOTEXT_HEIGHT"
const char *TextAttributeName(uint32_t attr);  // "SOATTR_BOLD"
const char *TagName(uint32_t tag);             // "SOTAG_GRADIENT_STOP"
const char *ObjectKindName(uint32_t kind);     // "SOOBJ_IMAGE"
const char *SpecialRefName(uint32_t kind);     // "SOSPECIAL_DIB"

// Every host routine id the module calls, in id order.
extern const CodeName kHostRoutines[];
extern const unsigned kHostRoutineCount;

} // namespace emfhost
