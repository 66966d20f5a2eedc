// The store of pattern-brush objects.
#include "emfhost/objects_store.h"

#include <cstring>

namespace emfhost {

// Keeps copies of bitmap and source descriptors for lookup by id or number. Searches run from the
// newest entry back, so a source stored again under the same number hides the earlier one. A
// source is accepted only between BeginEmbeddedObject and EndEmbeddedObject, and takes its kind
// and number from that Begin.
const ObjectStore::Bitmap *ObjectStore::FindBitmap(uint32_t id) const {
    for (auto it = bitmaps_.rbegin(); it != bitmaps_.rend(); ++it)
        if (it->id == id) return &*it;
    return nullptr;
}

const ObjectStore::Source *ObjectStore::FindSource(uint32_t number) const {
    for (auto it = sources_.rbegin(); it != sources_.rend(); ++it)
        if (it->number == number) return &*it;
    return nullptr;
}

// Bitmap ids keep counting after this, so an old id does not match a newer bitmap.
void ObjectStore::Clear() {
    bitmaps_.clear();
    sources_.clear();
    inObject_ = false;
}

// A null descriptor still creates a bitmap, with its descriptor zeroed.
uint32_t ObjectStore::CreateBitmap(uint32_t kind, uint32_t descSize, uint32_t count,
                                   const void *desc40) {
    Bitmap b{nextBitmapId++, kind, descSize, count, {}};
    // The descriptor is only valid during the call.
    if (desc40 != nullptr) std::memcpy(&b.desc, desc40, sizeof b.desc);
    bitmaps_.push_back(b);
    return b.id;
}

void ObjectStore::BeginEmbeddedObject(uint32_t kind, uint32_t number, uint32_t) {
    inObject_ = true;
    objectKind_ = kind;
    objectNumber_ = number;
}

void ObjectStore::SetEmbeddedSource(const void *desc1208) {
    if (!inObject_ || desc1208 == nullptr) return; // a source belongs to an open object
    Source s{objectKind_, objectNumber_, {}};
    std::memcpy(&s.desc, desc1208, sizeof s.desc);
    sources_.push_back(s);
}

void ObjectStore::EndEmbeddedObject(uint32_t, uint32_t) { inObject_ = false; }

} // namespace emfhost
