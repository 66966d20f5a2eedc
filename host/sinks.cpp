// TeeSink: every call forwarded to each sink in turn.
#include "emfhost/host.h"

namespace emfhost {

// Generates a forwarding body for each listed routine, except those an EMFHOST_ADAPTED_ mark
// leaves to the handwritten methods below.
#define EMFHOST_TEE(id, name, result, params, args)                                                \
    EMFHOST_UNLESS(EMFHOST_ADAPTED_##name)                                                         \
    (void TeeSink::name(EMFHOST_LESS_USER params) {                                                \
        for (Sink * s : sinks_)                                                                    \
            s->name args;                                                                          \
    })
EMF_HOST_ROUTINES(EMFHOST_TEE)
#undef EMFHOST_TEE

void TeeSink::SignalBreak(uint32_t kind, uint32_t answer) {
    // The answer is already settled by TSignalBreak, so no sink can change it.
    for (Sink *s : sinks_)
        s->SignalBreak(kind, answer);
}
void TeeSink::SetGraphicHeader(const GraphicHeader &h) {
    for (Sink *s : sinks_)
        s->SetGraphicHeader(h);
}
uint32_t TeeSink::CreateBitmap(uint32_t a, uint32_t b, uint32_t c, const void *desc) {
    uint32_t id = 0;
    // Each id overwrites the one before: sinks returning 3, then 7 give the module 7, so the order
    // of sinks_ matters; with no sinks it gets 0.
    for (Sink *s : sinks_)
        id = s->CreateBitmap(a, b, c, desc);
    return id;
}
void TeeSink::Attach(const Module &module, Session &session, FileObject &file) {
    // RunFile attaches before Session::Up, so session.proc() is still null here.
    for (Sink *s : sinks_)
        s->Attach(module, session, file);
}

} // namespace emfhost
