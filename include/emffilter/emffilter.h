/*
 * emffilter.h - the binary interface of libemffilter, an enhanced-metafile
 * stream filter.
 *
 * A host loads the module (normally with dlopen), fetches its routine table
 * with VwGetRtns or looks the entry points up by name, and drives one
 * instance per document:
 *
 *   VwAllocProc -> VwLocalUp -> VwSetSoRtn (each routine) / VwSetUser
 *   -> VwStreamOpen -> VwStreamSection -> VwStreamRead (until it stops at
 *   the end-of-file break) -> VwStreamClose -> VwLocalDown -> VwFreeProc
 *
 * Trust: a document is hostile input.  Every count, size and offset it
 * gives is checked before it drives a read, a loop, an index or an
 * allocation: memory grows only with the records and data actually present
 * in the file (apart from a few tables of fixed bounds, such as the object
 * table of up to 65535 entries that the header's handle count sizes), and
 * a malformed or truncated document ends in SOAbort(ERR_BAD_DATA), never in
 * a crash or a hang.  The host's own arguments are trusted as given and
 * not validated: the instance, the routine table and the routines
 * installed, the file object and its slots, and snapshot buffers of
 * EMF_SNAPSHOT_SIZE bytes, whose content VwSetData must receive as
 * VwGetData gave it for the same document.  The offsets VwDoSpecial takes
 * are those SOPutSpecialRef announced; other offsets are read safely but
 * give whatever bytes lie there.
 *
 * SOAbort: fatal errors inside a call are reported through the host's
 * SOAbort routine, which must not return into the module; a host leaves it
 * with longjmp to a point outside the module.  The module keeps nothing on
 * its stack that needs cleaning up: every buffer it owns hangs off the
 * instance, and VwStreamClose frees it.  (A host whose SOAbort does return
 * is tolerated: the module then unwinds to its own entry point and returns
 * ERR_BAD_DATA or ERR_NO_MEMORY from it.)
 *
 * Lifetime: an instance must outlive every sub-stream opened on it with
 * VwDoSpecial; close them with EmfSpecialClose before VwStreamClose.
 *
 * Threads: instances share nothing; one thread at a time per instance.
 */
#ifndef EMFFILTER_H
#define EMFFILTER_H

#include <stdint.h>

#include "emffilter_codes.h"
#include "emffilter_payloads.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct FilterProc FilterProc;           /* opaque to the host */
typedef struct HostInputStream HostInputStream; /* opaque to the host */
typedef void (*VwRoutine)(void);

/* The host's file object.  The module calls slot k with the object itself
 * as first argument; a result of 0 is success.  A host embeds this struct
 * as the first member of its own file record. */
typedef struct HostFile HostFile;
struct HostFile {
    int32_t (*close)(HostFile *file); /* never called by the module */
    int32_t (*read)(HostFile *file, void *buffer, uint32_t count, uint32_t *gotOut);
    VwRoutine unused2;
    int32_t (*seek)(HostFile *file, uint16_t origin, int32_t offset); /* origin 0 start, 2 end */
    int32_t (*tell)(HostFile *file, uint32_t *posOut);
    int32_t (*getInfo)(HostFile *file, uint32_t item, void *buffer);
    VwRoutine slot6; /* copied into bitmap sub-streams, never called */
    int32_t (*seek64)(HostFile *file, uint16_t origin, int64_t offset); /* may be null */
    int32_t (*tell64)(HostFile *file, int64_t *posOut);                 /* may be null */
};

/* Host routines, installed by id with VwSetSoRtn.
 *
 * The one list of them: each line gives the id (the SO_ codes of
 * emffilter_codes.h), the name less its "SO" prefix, the result, the
 * parameters, and the names of the parameters before the two user values
 * given to VwSetUser, which end every call.  The SO...Fn types below are
 * made from it, and so are the reference host's routine table, names and
 * sinks.
 *
 * A new routine is its id in emffilter_codes.h, one line here and its entry
 * in docs/output-sources.txt; the reference host then installs it and hands
 * it to Sink::<Name> by itself, so only the module code that makes the call
 * and the sinks that want it change.  (A routine whose Sink call cannot be
 * the C routine less its user values is marked adapted in
 * host/emfhost/host.h and given its own trampoline in host/session.cpp.)
 */
/* clang-format off */
#define EMF_HOST_ROUTINES(X)                                                                       \
    X(SO_PUT_CHAR,              PutChar,             void,     (uint32_t ch, EMF_USER), (ch))     \
    X(SO_PUT_SPECIAL_CHAR,      PutSpecialChar,      void,     (uint32_t kind, EMF_USER), (kind)) \
    X(SO_SIGNAL_BREAK,          SignalBreak,         uint32_t, (uint32_t kind, uint32_t zero,     \
                                                                EMF_USER), (kind, zero))          \
    X(SO_SET_SECTION_KIND,      SetSectionKind,      void,     (uint32_t kind, uint32_t a,        \
                                                                uint32_t b, EMF_USER),            \
                                                               (kind, a, b))                      \
    X(SO_ABORT,                 Abort,               void,     (uint32_t code, EMF_USER), (code)) \
    X(SO_PALETTE_BEGIN,         PaletteBegin,        void,     (EMF_USER), ())                    \
    X(SO_PALETTE_ENTRY,         PaletteEntry,        void,     (uint32_t r, uint32_t g,           \
                                                                uint32_t b, EMF_USER), (r, g, b)) \
    X(SO_PALETTE_END,           PaletteEnd,          void,     (EMF_USER), ())                    \
    X(SO_SET_FONT_FACE,         SetFontFace,         void,     (uint32_t familyClass,             \
                                                                const char *face, EMF_USER),      \
                                                               (familyClass, face))               \
    X(SO_SET_GRAPHIC_HEADER,    SetGraphicHeader,    void,     (const void *header48, EMF_USER),  \
                                                               (header48))                        \
    X(SO_EMIT_GRAPHIC,          EmitGraphic,         void,     (uint32_t code, uint32_t size,     \
                                                                const void *payload, EMF_USER),   \
                                                               (code, size, payload))             \
    X(SO_EMIT_GRAPHIC_ATTR,     EmitGraphicAttr,     void,     (uint32_t code, uint32_t size,     \
                                                                const void *payload, EMF_USER),   \
                                                               (code, size, payload))             \
    X(SO_SET_EMBEDDED_SOURCE,   SetEmbeddedSource,   void,     (const void *desc1208, EMF_USER),  \
                                                               (desc1208))                        \
    X(SO_SET_EMBEDDED_IMAGE,    SetEmbeddedImage,    void,     (const void *info196, EMF_USER),   \
                                                               (info196))                         \
    X(SO_BEGIN_EMBEDDED_OBJECT, BeginEmbeddedObject, void,     (uint32_t kind, uint32_t number,   \
                                                                uint32_t zero, EMF_USER),         \
                                                               (kind, number, zero))              \
    X(SO_END_EMBEDDED_OBJECT,   EndEmbeddedObject,   void,     (uint32_t kind, uint32_t number,   \
                                                                EMF_USER), (kind, number))        \
    X(SO_PLACE_EMBEDDED_OBJECT, PlaceEmbeddedObject, void,     (uint32_t zero, uint32_t number,   \
                                                                const void *placement188,         \
                                                                EMF_USER),                        \
                                                               (zero, number, placement188))      \
    X(SO_SET_CHAR_SET,          SetCharSet,          void,     (uint32_t id, EMF_USER), (id))     \
    X(SO_CREATE_BITMAP,         CreateBitmap,        void,     (uint32_t a, uint32_t b,           \
                                                                uint32_t c, const void *desc40,   \
                                                                uint32_t *bitmapIdOut, EMF_USER), \
                                                               (a, b, c, desc40, bitmapIdOut))    \
    X(SO_PUT_TAGGED_RECORDS,    PutTaggedRecords,    void,     (uint32_t tag, const void *first,  \
                                                                const void *second, EMF_USER),    \
                                                               (tag, first, second))              \
    X(SO_INIT_IMAGE_EXTRA,      InitImageExtra,      void,     (void *extra, EMF_USER), (extra))  \
    X(SO_PUT_TAGGED_VALUES,     PutTaggedValues,     void,     (uint32_t tag, int32_t a,          \
                                                                int32_t b, int32_t c, EMF_USER),  \
                                                               (tag, a, b, c))                    \
    X(SO_SET_TEXT_PROPERTY,     SetTextProperty,     void,     (uint32_t property,                \
                                                                uint32_t value, uint32_t second,  \
                                                                uint32_t zero, EMF_USER),         \
                                                               (property, value, second, zero))   \
    X(SO_PUT_SPECIAL_REF,       PutSpecialRef,       void,     (uint32_t kind,                    \
                                                                uint32_t recordStart,             \
                                                                uint32_t offBmiFieldOffset,       \
                                                                EMF_USER),                        \
                                                               (kind, recordStart,                \
                                                                offBmiFieldOffset))               \
    X(SO_END_SPECIAL_REF,       EndSpecialRef,       void,     (EMF_USER), ())
/* clang-format on */

/* The two user values that end every host routine's parameters. */
#define EMF_USER void *user1, void *user2

/* SOPutCharFn, SOEmitGraphicFn, ...: the C type of each routine. */
#define EMF_ROUTINE_TYPE(id, name, result, params, args) typedef result(*SO##name##Fn) params;
EMF_HOST_ROUTINES(EMF_ROUTINE_TYPE)
#undef EMF_ROUTINE_TYPE

/* Slots of the routine table filled by VwGetRtns. */
enum {
    VW_RTN_STREAM_OPEN = 0,
    VW_RTN_STREAM_SECTION = 1,
    VW_RTN_STREAM_READ = 2,
    VW_RTN_STREAM_SEEK = 3,
    VW_RTN_STREAM_TELL = 4,
    VW_RTN_GET_INFO = 5,
    VW_RTN_GET_DATA = 6,
    VW_RTN_SET_DATA = 7,
    VW_RTN_LOCAL_UP = 8,
    VW_RTN_LOCAL_DOWN = 9,
    VW_RTN_ALLOC_PROC = 10,
    VW_RTN_FREE_PROC = 11,
    VW_RTN_SET_USER = 12,
    VW_RTN_SET_SO_RTN = 13,
    VW_RTN_STREAM_CLOSE = 14,
    VW_RTN_DUMMY = 17,
    VW_RTN_DO_SPECIAL = 18
};

/* The filter interface. */
void VwGetRtns(VwRoutine *table /* 36 slots */, uint16_t version);
uint32_t VwGetInfo(void *out, uint16_t item); /* 1 written, 0 not */
FilterProc *VwAllocProc(void);
void VwFreeProc(FilterProc *proc);
void VwLocalUp(HostFile *file, HostInputStream **streamOut, FilterProc *proc, void *optionContext);
void VwLocalDown(HostInputStream *stream, HostFile **fileOut);
void VwSetUser(void *user1, void *user2, FilterProc *proc);
void VwSetSoRtn(int16_t id, VwRoutine routine, FilterProc *proc);
void VwGetData(void *dst, FilterProc *proc);       /* EMF_SNAPSHOT_SIZE bytes */
void VwSetData(const void *src, FilterProc *proc); /* EMF_SNAPSHOT_SIZE bytes */
uint32_t VwStreamOpen(HostInputStream *stream, uint16_t reserved2, void *reserved3,
                      void *fileInfo /* >= 50 bytes */, FilterProc *proc);
uint32_t VwStreamSection(HostInputStream *stream, FilterProc *proc);
uint32_t VwStreamRead(HostInputStream *stream, FilterProc *proc);
void VwStreamClose(HostInputStream *stream, FilterProc *proc);
uint32_t VwStreamSeek(void); /* = VwStreamTell; ignores its arguments, returns 0 */
uint32_t VwStreamTell(void);
void SODummy(void); /* = VwGetSectionData = VwSetSectionData = VwStreamReadRecord */
void VwGetSectionData(void);
void VwSetSectionData(void);
void VwStreamReadRecord(void);

/* The bitmap sub-stream: VwDoSpecial opens one on the two file offsets a
 * bitmap record announced through SOPutSpecialRef (the record start and the
 * offset of its offBmiSrc field).  The object begins with the slots of a
 * HostFile (close, read, seek, tell, getInfo; slot 6 copied from the file
 * of hostStream; seek64 and tell64 null) and presents the record's
 * BITMAPINFO followed directly by its bits.  EmfSpecialClose frees it.
 *
 * It reads through the instance's own input stream: the instance and that
 * stream must outlive every sub-stream, so close each one before
 * VwStreamClose and VwLocalDown.  Reads move the instance's input, which
 * the module repositions itself, so a sub-stream may be opened and read
 * from inside SOPutSpecialRef as well as between VwStreamRead calls.  None
 * of these routines calls SOAbort; bytes past the end of the file read as
 * 0xFF. */
uint32_t VwDoSpecial(HostInputStream *hostStream, uint32_t base, void **objectOut,
                     uint32_t position, uint32_t reserved5, uint32_t reserved6, FilterProc *proc);
int32_t EmfSpecialClose(void *object);
int32_t EmfSpecialRead(void *object, void *buffer, uint32_t count, uint32_t *gotOut);
int32_t EmfSpecialSeek(void *object, uint16_t origin, int32_t offset);
int32_t EmfSpecialTell(void *object, uint32_t *posOut);
int32_t EmfSpecialGetInfo(void); /* ignores its arguments, returns -7 */

/* In libqlutil: the host's option service.  value points to 16 bytes, size
 * to a u32 holding 16; 0 means value now holds the option. */
int32_t UTGetGlobalOption(uint32_t id, void *value, uint32_t *size, void *context);

#ifdef __cplusplus
}
#endif

#endif /* EMFFILTER_H */
