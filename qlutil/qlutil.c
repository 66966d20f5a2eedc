/*
 * Keeps options as id/value pairs in a fixed array that is searched linearly, and reads them from
 * the set passed as context or else from one static set.
 */
#include "qlutil.h"

#include <string.h>

static QlOptionSet gGlobalOptions;

int32_t QlSetOption(QlOptionSet *set, uint32_t id, uint32_t value) {
    for (uint32_t i = 0; i < set->count; ++i) {
        if (set->items[i].id == id) {
            set->items[i].value = value;
            return 0;
        }
    }
    /* Checked after the search, so a full set still takes a new value for an id it holds. */
    if (set->count >= QL_MAX_OPTIONS) return -1;
    set->items[set->count].id = id;
    set->items[set->count].value = value;
    set->count++;
    return 0;
}

int32_t UTSetGlobalOption(uint32_t id, uint32_t value) {
    return QlSetOption(&gGlobalOptions, id, value);
}

int32_t UTGetGlobalOption(uint32_t id, void *value, uint32_t *size, void *context) {
    const QlOptionSet *set = context != NULL ? (const QlOptionSet *)context : &gGlobalOptions;
    if (value == NULL || size == NULL || *size < 4) return QL_NOT_AVAILABLE;
    for (uint32_t i = 0; i < set->count && i < QL_MAX_OPTIONS; ++i) {
        if (set->items[i].id == id) {
            /* With *size 8 the caller gets four value bytes, then four zeros; *size stays as it
               was. */
            memset(value, 0, *size < 16 ? *size : 16);
            memcpy(value, &set->items[i].value, 4);
            return 0;
        }
    }
    return QL_NOT_AVAILABLE;
}
