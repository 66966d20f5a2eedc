/*
 * minimal_host.c - the shortest correct host of libemffilter.
 *
 * Loads the module with dlopen, feeds it one file through a HostFile over
 * stdio, installs a handful of output routines, reads the file to its end
 * and prints a summary:
 *
 *   minimal_host FILE.emf
 *
 * The module is found through $EMFFILTER_MODULE, else the path the build
 * compiled in (EMF_MODULE_PATH), else the dynamic loader's search path.
 * Exit status: 0 read to the end, 1 usage, 2 cannot open the file or load
 * the module, 3 not an enhanced metafile, 4 the file is damaged, 5 out of
 * memory.
 *
 * Copy it, and replace the counting routines with your own drawing.
 */
#define _POSIX_C_SOURCE 200809L /* fseeko, ftello */
#define _FILE_OFFSET_BITS 64

#include <dlfcn.h>
#include <setjmp.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <emffilter/emffilter.h>
#include <emffilter/qlutil.h> /* QlOptionSet: the option context of the bundled libqlutil */

#ifndef EMF_MODULE_PATH
#define EMF_MODULE_PATH "libemffilter.so.0"
#endif

/* ---- the module's entry points, from its routine table --------------------- */

typedef struct Filter {
    FilterProc *(*allocProc)(void);
    void (*freeProc)(FilterProc *);
    void (*localUp)(HostFile *, HostInputStream **, FilterProc *, void *);
    void (*localDown)(HostInputStream *, HostFile **);
    void (*setUser)(void *, void *, FilterProc *);
    void (*setSoRtn)(int16_t, VwRoutine, FilterProc *);
    uint32_t (*streamOpen)(HostInputStream *, uint16_t, void *, void *, FilterProc *);
    uint32_t (*streamSection)(HostInputStream *, FilterProc *);
    uint32_t (*streamRead)(HostInputStream *, FilterProc *);
    void (*streamClose)(HostInputStream *, FilterProc *);
    uint32_t (*doSpecial)(HostInputStream *, uint32_t, void **, uint32_t, uint32_t, uint32_t,
                          FilterProc *);
} Filter;

static int LoadFilter(const char *path, Filter *f) {
    void *module = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (module == NULL) {
        fprintf(stderr, "minimal_host: cannot load %s: %s\n", path, dlerror());
        return 0;
    }
    void (*getRtns)(VwRoutine *, uint16_t) =
        (void (*)(VwRoutine *, uint16_t))dlsym(module, "VwGetRtns");
    if (getRtns == NULL) {
        fprintf(stderr, "minimal_host: %s is not the filter module\n", path);
        return 0;
    }
    VwRoutine table[EMF_ROUTINE_TABLE_SLOTS] = {0};
    getRtns(table, 19); /* interface version 19 and up: slot 18 holds VwDoSpecial */
    f->allocProc = (FilterProc * (*)(void)) table[VW_RTN_ALLOC_PROC];
    f->freeProc = (void (*)(FilterProc *))table[VW_RTN_FREE_PROC];
    f->localUp =
        (void (*)(HostFile *, HostInputStream **, FilterProc *, void *))table[VW_RTN_LOCAL_UP];
    f->localDown = (void (*)(HostInputStream *, HostFile **))table[VW_RTN_LOCAL_DOWN];
    f->setUser = (void (*)(void *, void *, FilterProc *))table[VW_RTN_SET_USER];
    f->setSoRtn = (void (*)(int16_t, VwRoutine, FilterProc *))table[VW_RTN_SET_SO_RTN];
    f->streamOpen = (uint32_t(*)(HostInputStream *, uint16_t, void *, void *,
                                 FilterProc *))table[VW_RTN_STREAM_OPEN];
    f->streamSection = (uint32_t(*)(HostInputStream *, FilterProc *))table[VW_RTN_STREAM_SECTION];
    f->streamRead = (uint32_t(*)(HostInputStream *, FilterProc *))table[VW_RTN_STREAM_READ];
    f->streamClose = (void (*)(HostInputStream *, FilterProc *))table[VW_RTN_STREAM_CLOSE];
    f->doSpecial = (uint32_t(*)(HostInputStream *, uint32_t, void **, uint32_t, uint32_t, uint32_t,
                                FilterProc *))table[VW_RTN_DO_SPECIAL];
    return 1; /* the module stays loaded until the process ends */
}

/* ---- the host's file object: a HostFile first, then our own data ---------- */

typedef struct StdioFile {
    HostFile slots; /* the module sees only these */
    FILE *fp;
} StdioFile;

static int32_t FileClose(HostFile *f) { return fclose(((StdioFile *)f)->fp) == 0 ? 0 : -1; }

static int32_t FileRead(HostFile *f, void *buffer, uint32_t count, uint32_t *gotOut) {
    FILE *fp = ((StdioFile *)f)->fp;
    *gotOut = (uint32_t)fread(buffer, 1, count, fp);
    return ferror(fp) ? -1 : 0; /* a short read at the end is no error */
}

static int32_t FileSeek(HostFile *f, uint16_t origin, int32_t offset) {
    /* From the start the module's offsets are unsigned 32-bit values. */
    if (origin == 0) return fseeko(((StdioFile *)f)->fp, (off_t)(uint32_t)offset, SEEK_SET);
    return fseeko(((StdioFile *)f)->fp, offset, origin == 2 ? SEEK_END : SEEK_CUR);
}

static int32_t FileTell(HostFile *f, uint32_t *posOut) {
    const off_t pos = ftello(((StdioFile *)f)->fp);
    if (pos < 0 || pos > (off_t)UINT32_MAX) return -1;
    *posOut = (uint32_t)pos;
    return 0;
}

/* No 64-bit positioning: the module then keeps to seek and tell. */
static int32_t FileGetInfo(HostFile *f, uint32_t item, void *buffer) {
    (void)f, (void)item, (void)buffer;
    return -1;
}

/* ---- the output routines: one Host, reached through user1 ----------------- */

typedef struct Host {
    Filter *filter;
    FilterProc *proc;
    HostInputStream *stream;
    jmp_buf abortJump; /* where SOAbort leaves the module to */
    uint32_t abortCode;
    int opened, atEnd;
    GraphicHeader header;
    unsigned long commands, attributes, characters, breaks, images, bitmapBytes;
} Host;

/* SOAbort must not return into the module: jump back to the host's own
 * frame.  The module keeps nothing on its stack that would need cleaning
 * up; VwStreamClose frees what the instance holds. */
static void OnAbort(uint32_t code, void *user1, void *user2) {
    Host *h = user1;
    (void)user2;
    h->abortCode = code;
    longjmp(h->abortJump, 1);
}

/* Asked after every record that may end a call and at the end of the file.
 * Answering 1 stops the current VwStreamRead; this host reads in one call. */
static uint32_t OnSignalBreak(uint32_t kind, uint32_t zero, void *user1, void *user2) {
    Host *h = user1;
    (void)zero, (void)user2;
    h->breaks++;
    if ((kind & 0xFFFF) != BREAK_END_OF_FILE) return 0;
    h->atEnd = 1;
    return 1;
}

static void OnGraphicHeader(const void *header48, void *user1, void *user2) {
    (void)user2;
    memcpy(&((Host *)user1)->header, header48, sizeof(GraphicHeader));
}

static void OnEmitGraphic(uint32_t code, uint32_t size, const void *payload, void *user1,
                          void *user2) {
    (void)code, (void)size, (void)payload, (void)user2;
    ((Host *)user1)->commands++;
}

static void OnEmitGraphicAttr(uint32_t code, uint32_t size, const void *payload, void *user1,
                              void *user2) {
    (void)code, (void)size, (void)payload, (void)user2;
    ((Host *)user1)->attributes++;
}

static void OnPutChar(uint32_t ch, void *user1, void *user2) {
    (void)ch, (void)user2;
    ((Host *)user1)->characters++;
}

/* A bitmap record names where its bitmap lies; the host may read it at
 * once through the bitmap sub-stream, a file object of the module's. */
static void OnPutSpecialRef(uint32_t kind, uint32_t recordStart, uint32_t offBmiField, void *user1,
                            void *user2) {
    Host *h = user1;
    (void)user2;
    if (kind != SOSPECIAL_DIB) return;
    h->images++;
    void *object = NULL;
    if (h->filter->doSpecial(h->stream, recordStart, &object, offBmiField, 0, 0, h->proc) != 0)
        return;
    HostFile *dib = object; /* BITMAPINFO, then the bits */
    unsigned char buffer[4096];
    uint32_t got = 0;
    while (dib->read(dib, buffer, sizeof buffer, &got) == 0 && got > 0)
        h->bitmapBytes += got;
    dib->close(dib); /* frees it: close every sub-stream before VwStreamClose */
}

/* ---- one document ---------------------------------------------------------- */

/* Opens the stream and reads it to the end; 0, or the abort code or
 * result that ended it.  Every call that can reach SOAbort runs below this
 * setjmp; `h` points outside this frame, so what the routines wrote is
 * still there after the jump. */
static uint32_t ReadDocument(Host *h) {
    Filter *f = h->filter;
    unsigned char fileInfo[EMF_FILE_INFO_MIN_SIZE];
    if (setjmp(h->abortJump) != 0) return h->abortCode;
    const uint32_t opened = f->streamOpen(h->stream, 0, NULL, fileInfo, h->proc);
    if (opened != EMF_OK) return opened;
    h->opened = 1;
    f->streamSection(h->stream, h->proc);
    while (!h->atEnd)
        if (f->streamRead(h->stream, h->proc) != EMF_OK) return ERR_NO_MEMORY;
    return 0;
}

int main(int argc, char **argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: minimal_host FILE.emf\n");
        return 1;
    }
    const char *path = getenv("EMFFILTER_MODULE");
    Filter filter;
    if (!LoadFilter(path != NULL && *path != '\0' ? path : EMF_MODULE_PATH, &filter)) return 2;

    StdioFile file = {
        {FileClose, FileRead, NULL, FileSeek, FileTell, FileGetInfo, NULL, NULL, NULL},
        fopen(argv[1], "rb")};
    if (file.fp == NULL) {
        perror(argv[1]);
        return 2;
    }

    Host host = {0};
    host.filter = &filter;
    host.proc = filter.allocProc();
    if (host.proc == NULL) return 5;
    /* Option 112, the input buffer in KiB, goes to the utility library's
     * option service through this context (null: its process-wide set). */
    QlOptionSet options = {1, {{OPTION_INPUT_BUFFER_KB, 16}}};
    filter.localUp(&file.slots, &host.stream, host.proc, &options);
    if (host.stream == NULL) {
        filter.freeProc(host.proc);
        return 5;
    }
    /* After VwLocalUp, which empties every routine slot. */
    filter.setSoRtn(SO_ABORT, (VwRoutine)OnAbort, host.proc);
    filter.setSoRtn(SO_SIGNAL_BREAK, (VwRoutine)OnSignalBreak, host.proc);
    filter.setSoRtn(SO_SET_GRAPHIC_HEADER, (VwRoutine)OnGraphicHeader, host.proc);
    filter.setSoRtn(SO_EMIT_GRAPHIC, (VwRoutine)OnEmitGraphic, host.proc);
    filter.setSoRtn(SO_EMIT_GRAPHIC_ATTR, (VwRoutine)OnEmitGraphicAttr, host.proc);
    filter.setSoRtn(SO_PUT_CHAR, (VwRoutine)OnPutChar, host.proc);
    filter.setSoRtn(SO_PUT_SPECIAL_REF, (VwRoutine)OnPutSpecialRef, host.proc);
    filter.setUser(&host, NULL, host.proc);

    const uint32_t failure = ReadDocument(&host);

    /* The same way out after success, a refusal or an abort. */
    HostFile *back = NULL;
    filter.streamClose(host.stream, host.proc);
    filter.localDown(host.stream, &back);
    filter.freeProc(host.proc);
    back->close(back);

    if (failure == ERR_NO_MEMORY || failure == ABORT_NO_MEMORY || failure == ABORT_READ_NO_MEMORY) {
        fprintf(stderr, "%s: out of memory\n", argv[1]);
        return 5;
    }
    if (failure != 0) { /* ERR_BAD_DATA from the open, or SOAbort(ABORT_BAD_DATA) */
        fprintf(stderr, "%s: %s\n", argv[1],
                host.opened ? "damaged: the module stopped at a bad record"
                            : "not an enhanced metafile");
        return host.opened ? 4 : 3;
    }
    const GraphicHeader *g = &host.header;
    printf("%s: frame (%d,%d)-(%d,%d) at %ux%u dpi\n", argv[1], (int)g->pictureFrame.left,
           (int)g->pictureFrame.top, (int)g->pictureFrame.right, (int)g->pictureFrame.bottom,
           (unsigned)g->xResolution, (unsigned)g->yResolution);
    printf("  %lu graphic commands, %lu attributes, %lu characters, %lu breaks asked\n",
           host.commands, host.attributes, host.characters, host.breaks);
    printf("  %lu images, %lu bitmap bytes read through the sub-stream\n", host.images,
           host.bitmapBytes);
    return 0;
}
