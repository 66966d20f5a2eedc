// Section start: the section kind, the graphic header, the grey palette, the
// default attributes, the object handles forgotten, the reading position at
// the start of the file.
#include "filter/export.h"
#include "filter/instance.h"
#include "input/input_stream.h"
#include "objects/objects.h"
#include "state/dc_state.h"

using namespace emf;

// Brings host and snapshot to the state in which drawing starts. The host gets the section kind,
// the header that open filled and a 256-step grey ramp, then the starting attributes. Open must
// have succeeded before, as the header and object table come from it.
EMF_EXPORT uint32_t VwStreamSection(HostInputStream *stream, FilterProc *p) {
    void *u1 = p->user1, *u2 = p->user2;
    HostRoutine<SOSetSectionKindFn>(p, SO_SET_SECTION_KIND)(SECTION_KIND_VECTOR, 0, 0, u1, u2);
    // The record loop reads through st.stream but seeks its own argument, so both must be the same
    // stream.
    p->st.stream = stream;
    HostRoutine<SOSetGraphicHeaderFn>(p, SO_SET_GRAPHIC_HEADER)(&p->st.graphicHeader, u1, u2);

    HostRoutine<SOPaletteBeginFn>(p, SO_PALETTE_BEGIN)(u1, u2);
    auto entry = HostRoutine<SOPaletteEntryFn>(p, SO_PALETTE_ENTRY);
    for (uint32_t i = 0; i < 256; ++i) entry(i, i, i, u1, u2);
    HostRoutine<SOPaletteEndFn>(p, SO_PALETTE_END)(u1, u2);

    PositionSnapshot &s = p->snap;
    ObjectsStreamState &o = p->st.objects;
    s.bkColor = 0x00FFFFFF;
    s.bkMode = BK_MODE_OPAQUE;
    SetDefaultObjects(p);
    s.currentPosition = {0, 0};

    EmitAttrU32(p, GAT_BK_COLOR, s.bkColor);
    EmitAttrU32(p, GAT_TEXT_COLOR, s.textColor);
    EmitAttr(p, GAT_CURRENT_POSITION, sizeof s.currentPosition, &s.currentPosition);
    EmitAttrU32(p, GAT_SECTION_START, 0);
    EmitAttr(p, GAT_BRUSH, sizeof o.brushAttr, &o.brushAttr);
    EmitAttr(p, GAT_PEN, sizeof o.penAttr, &o.penAttr);
    EmitPenGeometry(p, 0);
    EmitPenDashes(p);
    EmitMiterLimit(p, MITER_LIMIT_DEFAULT);

    ForgetObjects(p);
    ClipLogSectionStart(p);
    s.arcDirection = 1;
    // A pathOpen left set would make InterruptPath end a path the host never began.
    s.path.pathOpen = s.path.pathAborted = s.path.pathInterrupted = 0;
    SeekTo(stream, 0);
    // Taken after the seek, because RecordLoop starts by seeking here.
    s.resumePosition = CurrentOffset(stream);
    return EMF_OK;
}
