// Keeps what the module hands the host for pattern brushes, so a renderer
// can draw pattern fills later: the 8x8 monochrome bitmaps made through
// SOCreateBitmap, by the id answered, and the embedded sources set between
// SOBeginEmbeddedObject and SOEndEmbeddedObject, by object number.
//
// Use it alone or inside a TeeSink; as the last sink of a tee its ids are
// the ones the module receives.
#pragma once

#include <cstdint>
#include <vector>

#include <emffilter/emffilter.h>

#include "emfhost/host.h"

namespace emfhost {

class ObjectStore : public Sink {
  public:
    struct Bitmap {
        uint32_t id;
        uint32_t kind, descSize, count; // the leading arguments of SOCreateBitmap
        PatternBitmapDesc desc;
    };
    struct Source {
        uint32_t kind;   // of the embedded object, e.g. SOOBJ_PATTERN
        uint32_t number; // its object number
        EmbeddedSourceDesc desc;
    };

    // Null when the module made no bitmap with that id / set no source for
    // that object number (the latest one wins).
    const Bitmap *FindBitmap(uint32_t id) const;
    const Source *FindSource(uint32_t number) const;
    const std::vector<Bitmap> &bitmaps() const { return bitmaps_; }
    const std::vector<Source> &sources() const { return sources_; }
    void Clear();

    uint32_t CreateBitmap(uint32_t kind, uint32_t descSize, uint32_t count,
                          const void *desc40) override;
    void BeginEmbeddedObject(uint32_t kind, uint32_t number, uint32_t zero) override;
    void SetEmbeddedSource(const void *desc1208) override;
    void EndEmbeddedObject(uint32_t kind, uint32_t number) override;

    uint32_t nextBitmapId = 1; // answered by CreateBitmap, then incremented

  private:
    std::vector<Bitmap> bitmaps_;
    std::vector<Source> sources_;
    bool inObject_ = false;
    uint32_t objectKind_ = 0, objectNumber_ = 0;
};

} // namespace emfhost
