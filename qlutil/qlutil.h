/*
 * qlutil.h - the host utility library's option service, as far as the
 * filter module needs it.
 *
 * Options live in a QlOptionSet owned by the caller and passed as the
 * `context` of UTGetGlobalOption (the filter hands on the optionContext a
 * host gave VwLocalUp), or, for a null context, in the process-wide set that
 * UTSetGlobalOption fills.  An option that was never set is "not available"
 * (non-zero result).
 */
#ifndef QLUTIL_H
#define QLUTIL_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define QL_MAX_OPTIONS 16
#define QL_NOT_AVAILABLE (-1)

typedef struct QlOptionSet {
    uint32_t count;
    struct {
        uint32_t id;
        uint32_t value;
    } items[QL_MAX_OPTIONS];
} QlOptionSet;

/* Sets (or replaces) option id in set; returns 0, or -1 when the set is full. */
int32_t QlSetOption(QlOptionSet *set, uint32_t id, uint32_t value);

/* Sets an option of the process-wide set (not thread-safe: set up front). */
int32_t UTSetGlobalOption(uint32_t id, uint32_t value);

/* Writes option id as a u32 into value (16 bytes, *size >= 4); 0 on success. */
int32_t UTGetGlobalOption(uint32_t id, void *value, uint32_t *size, void *context);

#ifdef __cplusplus
}
#endif

#endif /* QLUTIL_H */
