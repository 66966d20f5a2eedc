// Reads an announced bitmap through the module's sub-stream: VwDoSpecial on
// the two offsets of SOPutSpecialRef, the EmfSpecial* routines, then
// EmfSpecialClose.  The sub-stream never outlives the call, so no read can
// reach an instance that has been closed.
//
// Call it while the session's stream is open (between Session::Open and
// Session::Close), e.g. from a sink's PutSpecialRef or EndSpecialRef: the
// module lands on the record end again after SOEndSpecialRef, and neither
// VwDoSpecial nor the sub-stream routines report through SOAbort, so no
// guard is needed around them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "emfhost/host.h"

namespace emfhost {

// The BITMAPINFOHEADER at the start of the stream.
struct BitmapInfoHeader {
    uint32_t size = 0;
    int32_t width = 0, height = 0;
    uint16_t planes = 0, bitCount = 0;
    uint32_t compression = 0, sizeImage = 0;
    int32_t xPelsPerMeter = 0, yPelsPerMeter = 0;
    uint32_t clrUsed = 0, clrImportant = 0;
};

struct BitmapReadOptions {
    // Streams longer than this are not read past the header (a damaged
    // record may declare gigabytes).
    uint32_t maxBytes = 64u << 20;
    // The file, when known: the record's cbBitsSrc then tells exactly where
    // the bits begin.  Without it the split follows the header (colour
    // table of biClrUsed or 2^biBitCount entries, masks of BI_BITFIELDS).
    const FileObject *file = nullptr;
};

struct SubStreamBitmap {
    uint32_t openResult = 0; // VwDoSpecial's result: 0, or 13 without memory
    bool opened = false;
    uint32_t tellAtOpen = 0;  // EmfSpecialTell right after opening (0)
    uint32_t length = 0;      // the stream's length (seek to the end, tell)
    uint32_t headerBytes = 0; // bytes of `header` the stream held (40 when whole)
    BitmapInfoHeader header;
    std::vector<uint8_t> info; // the BITMAPINFO part: header and colour table or masks
    std::vector<uint8_t> bits; // the pixel bits
    bool complete = false;     // info and bits hold the whole stream
    std::string error;         // why not, when not
};

// Opens the sub-stream on (recordStart, offBmiField), reads it and closes it.
SubStreamBitmap ReadSubStreamBitmap(const Module &module, FilterProc *proc, HostInputStream *stream,
                                    uint32_t recordStart, uint32_t offBmiField,
                                    const BitmapReadOptions &options = {});

// Appends " bmi.size=40 width=.. height=.. bitCount=.. compression=..
// clrUsed=.. info=.. bits=.." (or " bitmap=<error>") for a trace line.
void AppendBitmapSummary(std::string &out, const SubStreamBitmap &bitmap);

} // namespace emfhost
