// TeeSink: every call forwarded to each sink in turn.
#include "emfhost/host.h"

namespace emfhost {

#define EMF_TEE(call)                                                                              \
    for (Sink * s : sinks_)                                                                        \
    s->call

void TeeSink::PutChar(uint32_t ch) { EMF_TEE(PutChar(ch)); }
void TeeSink::Attach(const Module &module, Session &session, FileObject &file) {
    EMF_TEE(Attach(module, session, file));
}
void TeeSink::PutSpecialChar(uint32_t kind) { EMF_TEE(PutSpecialChar(kind)); }
void TeeSink::SignalBreak(uint32_t kind, uint32_t answer) { EMF_TEE(SignalBreak(kind, answer)); }
void TeeSink::SetSectionKind(uint32_t a, uint32_t b, uint32_t c) {
    EMF_TEE(SetSectionKind(a, b, c));
}
void TeeSink::Abort(uint32_t code) { EMF_TEE(Abort(code)); }
void TeeSink::PaletteBegin() { EMF_TEE(PaletteBegin()); }
void TeeSink::PaletteEntry(uint32_t r, uint32_t g, uint32_t b) { EMF_TEE(PaletteEntry(r, g, b)); }
void TeeSink::PaletteEnd() { EMF_TEE(PaletteEnd()); }
void TeeSink::SetFontFace(uint32_t familyClass, const char *face) {
    EMF_TEE(SetFontFace(familyClass, face));
}
void TeeSink::SetGraphicHeader(const GraphicHeader &h) { EMF_TEE(SetGraphicHeader(h)); }
void TeeSink::EmitGraphic(uint32_t code, uint32_t size, const void *payload) {
    EMF_TEE(EmitGraphic(code, size, payload));
}
void TeeSink::EmitGraphicAttr(uint32_t code, uint32_t size, const void *payload) {
    EMF_TEE(EmitGraphicAttr(code, size, payload));
}
void TeeSink::SetEmbeddedSource(const void *desc) { EMF_TEE(SetEmbeddedSource(desc)); }
void TeeSink::SetEmbeddedImage(const void *info) { EMF_TEE(SetEmbeddedImage(info)); }
void TeeSink::BeginEmbeddedObject(uint32_t kind, uint32_t number, uint32_t zero) {
    EMF_TEE(BeginEmbeddedObject(kind, number, zero));
}
void TeeSink::EndEmbeddedObject(uint32_t kind, uint32_t number) {
    EMF_TEE(EndEmbeddedObject(kind, number));
}
void TeeSink::PlaceEmbeddedObject(uint32_t zero, uint32_t number, const void *placement) {
    EMF_TEE(PlaceEmbeddedObject(zero, number, placement));
}
void TeeSink::SetCharSet(uint32_t id) { EMF_TEE(SetCharSet(id)); }
uint32_t TeeSink::CreateBitmap(uint32_t a, uint32_t b, uint32_t c, const void *desc) {
    uint32_t id = 0;
    for (Sink *s : sinks_)
        id = s->CreateBitmap(a, b, c, desc);
    return id;
}
void TeeSink::PutTaggedRecords(uint32_t tag, const void *first, const void *second) {
    EMF_TEE(PutTaggedRecords(tag, first, second));
}
void TeeSink::InitImageExtra(void *extra) { EMF_TEE(InitImageExtra(extra)); }
void TeeSink::PutTaggedValues(uint32_t tag, int32_t a, int32_t b, int32_t c) {
    EMF_TEE(PutTaggedValues(tag, a, b, c));
}
void TeeSink::SetTextProperty(uint32_t property, uint32_t value, uint32_t second, uint32_t zero) {
    EMF_TEE(SetTextProperty(property, value, second, zero));
}
void TeeSink::PutSpecialRef(uint32_t kind, uint32_t recordStart, uint32_t offBmiField) {
    EMF_TEE(PutSpecialRef(kind, recordStart, offBmiField));
}
void TeeSink::EndSpecialRef() { EMF_TEE(EndSpecialRef()); }

} // namespace emfhost
