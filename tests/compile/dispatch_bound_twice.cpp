// Must not compile: the dispatch table refuses a record type bound twice.
// Built with EMF_BIND_ONCE, the same lists bind each type once and compile,
// which shows that the refusal is the duplicate's.
#include "flow/dispatch.h"

namespace emf {

constexpr RecordBinding kFirst[] = {{EMR_SETBKMODE, nullptr}, {EMR_SETROP2, nullptr}};
#ifdef EMF_BIND_ONCE
constexpr RecordBinding kSecond[] = {{EMR_SETPOLYFILLMODE, nullptr}};
#else
constexpr RecordBinding kSecond[] = {{EMR_SETBKMODE, nullptr}};
#endif
constexpr DispatchTable kTable = BuildDispatchTable(kFirst, kSecond);
static_assert(kTable.handlers[EMR_SETBKMODE] == nullptr);

} // namespace emf
