// The code -> name tables.  One entry per code, spelled through the
// constant's own name so a name cannot drift from its number.
#include "emfhost/names.h"

#include <cstdio>

#include "emfhost/host.h"

namespace emfhost {

// Turns numeric codes into the names of their constants, for people to read. Each family of codes
// has its own table and its own lookup, so a number is only looked for among codes of its kind. A
// lookup walks its table from the front and gives null for a code that is not listed, except
// RecordTypeName, which builds a name from the number instead. The host routines' table is
// generated from the EMF_HOST_ROUTINES list rather than written out. Callers get borrowed pointers
// and free nothing; only unlisted record types of 256 and up share a buffer that later calls
// overwrite.
#define EMF_NAME(c)                                                                                \
    { c, #c }

namespace {

// Taking the array by reference lets N be deduced from the table, so adding an entry needs no
// count to be updated. The scan is linear: entries may stand in any order and leave gaps, and if
// two had the same code the first would win. Null means the code is not in the table.
template <unsigned N> const char *Find(const CodeName (&table)[N], uint32_t code) {
    for (const CodeName &e : table)
        if (e.code == code) return e.name;
    return nullptr;
}

// A record type left out of this table still prints, as EMR_ and its number, through the fallbacks
// in RecordTypeName. An entry here takes precedence over those.
const CodeName kRecordTypes[] = {
    EMF_NAME(EMR_HEADER),
    EMF_NAME(EMR_POLYBEZIER),
    EMF_NAME(EMR_POLYGON),
    EMF_NAME(EMR_POLYLINE),
    EMF_NAME(EMR_POLYBEZIERTO),
    EMF_NAME(EMR_POLYLINETO),
    EMF_NAME(EMR_POLYPOLYLINE),
    EMF_NAME(EMR_POLYPOLYGON),
    EMF_NAME(EMR_SETWINDOWEXTEX),
    EMF_NAME(EMR_SETWINDOWORGEX),
    EMF_NAME(EMR_SETVIEWPORTEXTEX),
    EMF_NAME(EMR_SETVIEWPORTORGEX),
    EMF_NAME(EMR_SETBRUSHORGEX),
    EMF_NAME(EMR_EOF),
    EMF_NAME(EMR_SETPIXELV),
    EMF_NAME(EMR_SETMAPPERFLAGS),
    EMF_NAME(EMR_SETMAPMODE),
    EMF_NAME(EMR_SETBKMODE),
    EMF_NAME(EMR_SETPOLYFILLMODE),
    EMF_NAME(EMR_SETROP2),
    EMF_NAME(EMR_SETSTRETCHBLTMODE),
    EMF_NAME(EMR_SETTEXTALIGN),
    EMF_NAME(EMR_SETCOLORADJUSTMENT),
    EMF_NAME(EMR_SETTEXTCOLOR),
    EMF_NAME(EMR_SETBKCOLOR),
    EMF_NAME(EMR_OFFSETCLIPRGN),
    EMF_NAME(EMR_MOVETOEX),
    EMF_NAME(EMR_SETMETARGN),
    EMF_NAME(EMR_EXCLUDECLIPRECT),
    EMF_NAME(EMR_INTERSECTCLIPRECT),
    EMF_NAME(EMR_SCALEVIEWPORTEXTEX),
    EMF_NAME(EMR_SCALEWINDOWEXTEX),
    EMF_NAME(EMR_SAVEDC),
    EMF_NAME(EMR_RESTOREDC),
    EMF_NAME(EMR_SETWORLDTRANSFORM),
    EMF_NAME(EMR_MODIFYWORLDTRANSFORM),
    EMF_NAME(EMR_SELECTOBJECT),
    EMF_NAME(EMR_CREATEPEN),
    EMF_NAME(EMR_CREATEBRUSHINDIRECT),
    EMF_NAME(EMR_DELETEOBJECT),
    EMF_NAME(EMR_ANGLEARC),
    EMF_NAME(EMR_ELLIPSE),
    EMF_NAME(EMR_RECTANGLE),
    EMF_NAME(EMR_ROUNDRECT),
    EMF_NAME(EMR_ARC),
    EMF_NAME(EMR_CHORD),
    EMF_NAME(EMR_PIE),
    EMF_NAME(EMR_SELECTPALETTE),
    EMF_NAME(EMR_CREATEPALETTE),
    EMF_NAME(EMR_SETPALETTEENTRIES),
    EMF_NAME(EMR_RESIZEPALETTE),
    EMF_NAME(EMR_REALIZEPALETTE),
    EMF_NAME(EMR_EXTFLOODFILL),
    EMF_NAME(EMR_LINETO),
    EMF_NAME(EMR_ARCTO),
    EMF_NAME(EMR_POLYDRAW),
    EMF_NAME(EMR_SETARCDIRECTION),
    EMF_NAME(EMR_SETMITERLIMIT),
    EMF_NAME(EMR_BEGINPATH),
    EMF_NAME(EMR_ENDPATH),
    EMF_NAME(EMR_CLOSEFIGURE),
    EMF_NAME(EMR_FILLPATH),
    EMF_NAME(EMR_STROKEANDFILLPATH),
    EMF_NAME(EMR_STROKEPATH),
    EMF_NAME(EMR_FLATTENPATH),
    EMF_NAME(EMR_WIDENPATH),
    EMF_NAME(EMR_SELECTCLIPPATH),
    EMF_NAME(EMR_ABORTPATH),
    EMF_NAME(EMR_GDICOMMENT),
    EMF_NAME(EMR_FILLRGN),
    EMF_NAME(EMR_FRAMERGN),
    EMF_NAME(EMR_INVERTRGN),
    EMF_NAME(EMR_PAINTRGN),
    EMF_NAME(EMR_EXTSELECTCLIPRGN),
    EMF_NAME(EMR_BITBLT),
    EMF_NAME(EMR_STRETCHBLT),
    EMF_NAME(EMR_MASKBLT),
    EMF_NAME(EMR_PLGBLT),
    EMF_NAME(EMR_SETDIBITSTODEVICE),
    EMF_NAME(EMR_STRETCHDIBITS),
    EMF_NAME(EMR_EXTCREATEFONTINDIRECTW),
    EMF_NAME(EMR_EXTTEXTOUTA),
    EMF_NAME(EMR_EXTTEXTOUTW),
    EMF_NAME(EMR_POLYBEZIER16),
    EMF_NAME(EMR_POLYGON16),
    EMF_NAME(EMR_POLYLINE16),
    EMF_NAME(EMR_POLYBEZIERTO16),
    EMF_NAME(EMR_POLYLINETO16),
    EMF_NAME(EMR_POLYPOLYLINE16),
    EMF_NAME(EMR_POLYPOLYGON16),
    EMF_NAME(EMR_POLYDRAW16),
    EMF_NAME(EMR_CREATEMONOBRUSH),
    EMF_NAME(EMR_CREATEDIBPATTERNBRUSHPT),
    EMF_NAME(EMR_EXTCREATEPEN),
    EMF_NAME(EMR_POLYTEXTOUTA),
    EMF_NAME(EMR_POLYTEXTOUTW),
    EMF_NAME(EMR_SETICMMODE),
    EMF_NAME(EMR_CREATECOLORSPACE),
    EMF_NAME(EMR_SETCOLORSPACE),
    EMF_NAME(EMR_DELETECOLORSPACE),
    EMF_NAME(EMR_GLSRECORD),
    EMF_NAME(EMR_GLSBOUNDEDRECORD),
    EMF_NAME(EMR_PIXELFORMAT),
    EMF_NAME(EMR_DRAWESCAPE),
    EMF_NAME(EMR_EXTESCAPE),
    EMF_NAME(EMR_SMALLTEXTOUT),
    EMF_NAME(EMR_FORCEUFIMAPPING),
    EMF_NAME(EMR_NAMEDESCAPE),
    EMF_NAME(EMR_COLORCORRECTPALETTE),
    EMF_NAME(EMR_SETICMPROFILEA),
    EMF_NAME(EMR_SETICMPROFILEW),
    EMF_NAME(EMR_ALPHABLEND),
    EMF_NAME(EMR_SETLAYOUT),
    EMF_NAME(EMR_TRANSPARENTBLT),
    EMF_NAME(EMR_GRADIENTFILL),
    EMF_NAME(EMR_SETLINKEDUFIS),
    EMF_NAME(EMR_SETTEXTJUSTIFICATION),
    EMF_NAME(EMR_COLORMATCHTOTARGETW),
    EMF_NAME(EMR_CREATECOLORSPACEW),
};

// Drawing commands are kept apart from the attributes below because the two are looked up
// separately; a GOP_ entry put in the other table would not be found by GraphicCommandName.
const CodeName kCommands[] = {
    EMF_NAME(GOP_STOCK_PEN),      EMF_NAME(GOP_TRANSFORM),     EMF_NAME(GOP_ARC),
    EMF_NAME(GOP_CHORD),          EMF_NAME(GOP_ELLIPSE),       EMF_NAME(GOP_FLOOD_FILL),
    EMF_NAME(GOP_LINE),           EMF_NAME(GOP_PIE),           EMF_NAME(GOP_POLY_BEGIN),
    EMF_NAME(GOP_POLY_END),       EMF_NAME(GOP_RECTANGLE),     EMF_NAME(GOP_PATH_BEGIN),
    EMF_NAME(GOP_PATH_END),       EMF_NAME(GOP_CLOSE_FIGURE),  EMF_NAME(GOP_PATH_DRAW),
    EMF_NAME(GOP_ROUND_RECT),     EMF_NAME(GOP_PIXEL),         EMF_NAME(GOP_TEXT_ORIGIN),
    EMF_NAME(GOP_POLY_POINTS),    EMF_NAME(GOP_ANGLE_ARC),     EMF_NAME(GOP_MOVE_TO),
    EMF_NAME(GOP_LINE_TO),        EMF_NAME(GOP_ARC_CLOCKWISE), EMF_NAME(GOP_ANGLE_ARC_CLOCKWISE),
    EMF_NAME(GOP_ROTATION_BEGIN), EMF_NAME(GOP_ROTATION_END),  EMF_NAME(GOP_TEXT_BEGIN),
    EMF_NAME(GOP_TEXT_END),
};

const CodeName kAttrs[] = {
    EMF_NAME(GAT_PEN),          EMF_NAME(GAT_BRUSH),        EMF_NAME(GAT_POLY_FILL_MODE),
    EMF_NAME(GAT_ROP2),         EMF_NAME(GAT_TEXT_COLOR),   EMF_NAME(GAT_BK_MODE),
    EMF_NAME(GAT_BK_COLOR),     EMF_NAME(GAT_CLIP_PATH),    EMF_NAME(GAT_SECTION_START),
    EMF_NAME(GAT_BRUSH_ORIGIN), EMF_NAME(GAT_PEN_GEOMETRY), EMF_NAME(GAT_CURRENT_POSITION),
    EMF_NAME(GAT_PEN_DASHES),
    EMF_NAME(GAT_MITER_LIMIT),
};

// This table and the small ones after it each serve a single lookup at the end of the file. A new
// constant needs an entry here before its lookup stops returning null for it.
const CodeName kBreaks[] = {EMF_NAME(BREAK_END_OF_FILE), EMF_NAME(BREAK_RECORD)};
const CodeName kAborts[] = {EMF_NAME(ABORT_BAD_DATA), EMF_NAME(ABORT_NO_MEMORY),
                            EMF_NAME(ABORT_READ_NO_MEMORY)};
const CodeName kResults[] = {EMF_NAME(EMF_OK), EMF_NAME(ERR_BAD_DATA), EMF_NAME(ERR_NO_MEMORY)};
const CodeName kSpecialChars[] = {EMF_NAME(SOCHAR_TAB), EMF_NAME(SOCHAR_LINE_BREAK),
                                  EMF_NAME(SOCHAR_GROUP_END)};
const CodeName kTextProperties[] = {EMF_NAME(SOTEXT_ATTRIBUTE), EMF_NAME(SOTEXT_HEIGHT)};
const CodeName kTextAttributes[] = {EMF_NAME(SOATTR_BOLD), EMF_NAME(SOATTR_ITALIC),
                                    EMF_NAME(SOATTR_UNDERLINE), EMF_NAME(SOATTR_STRIKEOUT)};
const CodeName kTags[] = {EMF_NAME(SOTAG_CHAR_ADVANCE), EMF_NAME(SOTAG_GRADIENT_BEGIN),
                          EMF_NAME(SOTAG_GRADIENT_STOP), EMF_NAME(SOTAG_GRADIENT_END)};
const CodeName kObjectKinds[] = {EMF_NAME(SOOBJ_IMAGE), EMF_NAME(SOOBJ_PATTERN)};
const CodeName kSpecialRefs[] = {EMF_NAME(SOSPECIAL_DIB)};

// "EMR_<n>" for the record types without a name, built once.
struct UnnamedTypes {
    // The longest text is "EMR_255", seven characters and the terminator, so nine bytes hold every
    // entry without truncation.
    char text[256][9];
    // Fills all 256 slots, including those whose type has a proper name; those slots are simply
    // not reached, because the named table is asked first. The index is then the type itself, with
    // no mapping to keep.
    UnnamedTypes() {
        for (unsigned i = 0; i < 256; ++i)
            std::snprintf(text[i], sizeof text[i], "EMR_%u", i);
    }
};

} // namespace

// The list supplies five arguments per routine, of which only the id and the name are used here.
// The name is turned into text and joined to "SO", so a routine listed as Foo would appear as
// "SOFoo". A routine added to the list gets its name without a change here.
const CodeName kHostRoutines[] = {
#define EMF_ROUTINE_NAME(id, name, result, params, args) {id, "SO" #name},
    EMF_HOST_ROUTINES(EMF_ROUTINE_NAME)
#undef EMF_ROUTINE_NAME
};
// Computed from the array itself, so it follows the length of the generated list.
const unsigned kHostRoutineCount = sizeof kHostRoutines / sizeof kHostRoutines[0];

// Gives null for an id that is not in the routine list, so a caller must check before printing the
// result.
const char *HostRoutineName(uint32_t id) {
    for (unsigned i = 0; i < kHostRoutineCount; ++i)
        if (kHostRoutines[i].code == id) return kHostRoutines[i].name;
    return nullptr;
}

// Never returns null. It tries the named table, then the prebuilt texts for types below 256, then
// a per-thread buffer for larger numbers.
const char *RecordTypeName(uint32_t type) {
    if (const char *name = Find(kRecordTypes, type)) return name;
    if (type < 256) {
        // Built on the first unnamed type and kept until the program ends, so these pointers stay
        // valid across later calls. Initialisation of a local static is thread-safe, and the texts
        // are not changed afterwards.
        static const UnnamedTypes unnamed;
        return unnamed.text[type];
    }
    // Each thread has its own buffer, so threads do not overwrite each other. The next call on the
    // same thread that gets this far replaces the text, so copy it if two such names are needed at
    // once. The largest type gives "EMR_4294967295", 14 characters and the terminator, which fits
    // in 16 bytes.
    thread_local char text[16];
    std::snprintf(text, sizeof text, "EMR_%u", type);
    return text;
}

// Unlike RecordTypeName, this lookup and those below return null for an unlisted code, and the
// caller chooses what to show then. A name that is found is a string literal and stays valid for
// the whole run.
const char *GraphicCommandName(uint32_t code) { return Find(kCommands, code); }
const char *GraphicAttrName(uint32_t code) { return Find(kAttrs, code); }
const char *BreakKindName(uint32_t kind) { return Find(kBreaks, kind); }
const char *AbortCodeName(uint32_t code) { return Find(kAborts, code); }
const char *ResultName(uint32_t result) { return Find(kResults, result); }
const char *SpecialCharName(uint32_t kind) { return Find(kSpecialChars, kind); }
const char *TextPropertyName(uint32_t prop) { return Find(kTextProperties, prop); }
const char *TextAttributeName(uint32_t attr) { return Find(kTextAttributes, attr); }
const char *TagName(uint32_t tag) { return Find(kTags, tag); }
const char *ObjectKindName(uint32_t kind) { return Find(kObjectKinds, kind); }
const char *SpecialRefName(uint32_t kind) { return Find(kSpecialRefs, kind); }

} // namespace emfhost
