/*
 * emfhost.h - render Enhanced Metafiles with the filter module, from C.
 *
 * libemfhost loads the filter module (libemffilter.so.0, the one installed
 * beside it), drives it over a document and turns what it reads into an
 * SVG, PNG or PDF picture, or into the call trace.  The module treats every
 * document as hostile; so does this library: a damaged file ends in an
 * error naming the record, never in a crash.
 *
 *     emfhost_doc *doc;
 *     emfhost_error err;
 *     if (emfhost_open_file("picture.emf", &doc, &err) == EMFHOST_OK) {
 *         emfhost_render_file(doc, EMFHOST_SVG, NULL, "picture.svg", &err);
 *         emfhost_close(doc);
 *     }
 *     if (err.status != EMFHOST_OK) fprintf(stderr, "%s\n", err.message);
 *
 * Every call that can fail returns an emfhost_status and, when `err` is not
 * null, fills it (status EMFHOST_OK on success).  A document is used by one
 * thread at a time; different documents may be used by different threads.
 * Everything here is the library's ABI: structs grow only at their end, and
 * emfhost_options carries its own size.
 */
#ifndef EMFHOST_EMFHOST_H
#define EMFHOST_EMFHOST_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define EMFHOST_API __attribute__((visibility("default")))
#else
#define EMFHOST_API
#endif

/* What a call ended with. */
typedef enum emfhost_status {
    EMFHOST_OK = 0,
    EMFHOST_ERR_ARGUMENT = 1,  /* a null pointer, an unknown format, options of a wrong size */
    EMFHOST_ERR_MODULE = 2,    /* the filter module cannot be loaded */
    EMFHOST_ERR_OPEN = 3,      /* the input cannot be opened or read */
    EMFHOST_ERR_NOT_EMF = 4,   /* the input is not an enhanced metafile */
    EMFHOST_ERR_ABORTED = 5,   /* reading stopped at a damaged record: the output
                                  holds what was drawn before it */
    EMFHOST_ERR_NO_MEMORY = 6, /* the module or the library ran out of memory */
    EMFHOST_ERR_WRITE = 7,     /* the output cannot be written */
    EMFHOST_ERR_BUFFER_TOO_SMALL = 8, /* the caller's buffer is too small; *size says
                                         how many bytes the output needs */
    EMFHOST_ERR_UNSUPPORTED = 9       /* the format is not available in this build */
} emfhost_status;

/* Details of a failure.  abort_code, record_offset and record_type are set
 * for EMFHOST_ERR_ABORTED (and for EMFHOST_ERR_NOT_EMF when the header
 * itself could not be read); message is one line, for example
 * "abort 9 (ABORT_BAD_DATA) at record offset 0x1C4 (EMR_POLYLINE16)". */
typedef struct emfhost_error {
    emfhost_status status;
    uint32_t abort_code;    /* the module's abort code (ABORT_* in emffilter_codes.h), or 0 */
    uint32_t record_offset; /* file offset of the record being read */
    uint32_t record_type;   /* its EMR_ type, 0 when unknown */
    char message[256];
} emfhost_error;

typedef enum emfhost_format {
    EMFHOST_SVG = 0,
    EMFHOST_PNG = 1,
    EMFHOST_PDF = 2,
    EMFHOST_TRACE = 3 /* the call trace: one line of text per host call */
} emfhost_format;

/* Render options; emfhost_options_init sets the defaults.  A null options
 * pointer means the defaults. */
typedef struct emfhost_options {
    uint32_t struct_size;    /* sizeof(emfhost_options) */
    uint32_t width, height;  /* PNG, PDF: output size in pixels; 0 keeps the picture's
                                proportions from the other, both 0 use dpi */
    uint32_t dpi;            /* PNG, PDF: pixels per inch of the picture's own size (96) */
    uint32_t has_background; /* PNG, PDF: non-zero fills with background first ... */
    uint32_t background;     /* ... 0xRRGGBB; otherwise the page is transparent */
    uint32_t buffer_kb;      /* the module's input buffer in KiB (option 112); 0: its default */
} emfhost_options;

/* What the header says, and the record count (info of the emfhost tool). */
typedef struct emfhost_info {
    uint64_t file_size;
    uint32_t version;         /* nVersion */
    uint32_t header_bytes;    /* nBytes */
    uint32_t header_records;  /* nRecords */
    uint64_t records;         /* records walked from the header to EMR_EOF */
    int32_t frame[4];         /* the module's picture frame: device pixels, or 0.01 mm
                                 when the file gives no resolution */
    uint32_t dpi_x, dpi_y;    /* resolution, 0 when none */
    int32_t frame_01mm[4];    /* rclFrame, 0.01 mm */
    int32_t bounds[4];        /* rclBounds, device units */
    int32_t device_pixels[2]; /* szlDevice */
    int32_t device_mm[2];     /* szlMillimeters */
    uint32_t handles;         /* nHandles */
    uint32_t palette_entries; /* nPalEntries */
    uint32_t walk_complete;   /* non-zero when the walk reached EMR_EOF */
} emfhost_info;

typedef struct emfhost_doc emfhost_doc;

/* Receives the output in pieces; returns 0, or non-zero to fail the call
 * with EMFHOST_ERR_WRITE. */
typedef int (*emfhost_write_fn)(void *ctx, const void *data, size_t size);

/* The library's version, "MAJOR.MINOR.PATCH". */
EMFHOST_API const char *emfhost_version(void);
/* A short text for a status ("not an enhanced metafile"). */
EMFHOST_API const char *emfhost_status_text(emfhost_status status);
EMFHOST_API void emfhost_options_init(emfhost_options *options);

/* Opens a file (read as needed, never all at once). */
EMFHOST_API emfhost_status emfhost_open_file(const char *path, emfhost_doc **doc,
                                             emfhost_error *err);
/* Opens bytes in memory: copied, or with EMFHOST_BORROW used in place (the
 * caller keeps them unchanged until emfhost_close). */
#define EMFHOST_BORROW 1u
EMFHOST_API emfhost_status emfhost_open_memory(const void *data, size_t size, unsigned flags,
                                               emfhost_doc **doc, emfhost_error *err);
EMFHOST_API void emfhost_close(emfhost_doc *doc); /* null is allowed */

/* Renders (or traces) the document; it may be rendered any number of times.
 *   _file:   into the file at path (created or truncated; removed again
 *            when the call fails other than by EMFHOST_ERR_ABORTED)
 *   _write:  through write(ctx, ...)
 *   _buffer: into buffer[0 .. *size); *size becomes the output's size (also
 *            when it does not fit: EMFHOST_ERR_BUFFER_TOO_SMALL)
 *   _alloc:  into a buffer the library allocates, *data (free it with
 *            emfhost_free, also after EMFHOST_ERR_ABORTED), *size bytes
 * An aborted document gives the output drawn before the damaged record and
 * EMFHOST_ERR_ABORTED. */
EMFHOST_API emfhost_status emfhost_render_file(emfhost_doc *doc, emfhost_format format,
                                               const emfhost_options *options, const char *path,
                                               emfhost_error *err);
EMFHOST_API emfhost_status emfhost_render_write(emfhost_doc *doc, emfhost_format format,
                                                const emfhost_options *options,
                                                emfhost_write_fn write, void *ctx,
                                                emfhost_error *err);
EMFHOST_API emfhost_status emfhost_render_buffer(emfhost_doc *doc, emfhost_format format,
                                                 const emfhost_options *options, void *buffer,
                                                 size_t *size, emfhost_error *err);
EMFHOST_API emfhost_status emfhost_render_alloc(emfhost_doc *doc, emfhost_format format,
                                                const emfhost_options *options, void **data,
                                                size_t *size, emfhost_error *err);
EMFHOST_API void emfhost_free(void *data);

/* Fills info; info_size is sizeof(emfhost_info) as the caller knows it. */
EMFHOST_API emfhost_status emfhost_get_info(emfhost_doc *doc, emfhost_info *info, size_t info_size,
                                            emfhost_error *err);

#ifdef __cplusplus
}
#endif

#endif /* EMFHOST_EMFHOST_H */
