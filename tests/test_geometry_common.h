// Shared by the geometry tests: a run that keeps the final snapshot, and
// expected host calls written as payload structs.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <ostream>
#include <vector>

#include "emf_builder.h"
#include "emfhost/host.h"
#include "filter/instance.h"
#include "recording.h"

namespace geomtest {

using emftest::Call;
using emftest::EmfBuilder;
using emftest::RecordingSink;

// What one document produced.
struct Played {
    std::vector<Call> drawn; // SOEmitGraphic / SOEmitGraphicAttr calls of VwStreamRead
    uint32_t breaks = 0;     // SOSignalBreak(BREAK_RECORD) questions
    bool aborted = false;
    uint32_t abortCode = 0;
    emf::PositionSnapshot snap{};        // at the end of the run (or at the abort)
    emf::GeometryStreamState geometry{}; // just before VwStreamClose
};

// Runs the document to its end-of-file stop or to an abort, then closes.
// With StopPolicy::EveryBreak, `between` runs after every VwStreamRead call
// that stopped at a record break (it may act on the instance as another
// subsystem would).
inline Played Play(const std::vector<uint8_t> &bytes,
                   emfhost::StopPolicy policy = emfhost::StopPolicy::AtEndOfFile,
                   const std::function<void(FilterProc *)> &between = {}) {
    Played out;
    const emfhost::Module *module = emftest::TheModule();
    if (module == nullptr) return out;
    std::unique_ptr<emfhost::FileObject> file = emfhost::MemoryFile(bytes);
    RecordingSink sink;
    emfhost::RunOptions options;
    options.policy = policy;
    emfhost::Session session(*module, *file, sink, options);
    EXPECT_TRUE(session.Up());
    EXPECT_EQ(session.Open(), EMF_OK);
    EXPECT_EQ(session.Section(), EMF_OK);
    const size_t first = sink.calls.size();
    for (int calls = 0; calls < 100000; ++calls) {
        uint32_t result = 0;
        if (!session.Read(&result)) break;
        EXPECT_EQ(result, EMF_OK);
        if (session.AtEndOfFile()) break;
        if (between) between(session.proc());
    }
    out.aborted = session.aborted();
    out.abortCode = session.abortCode();
    uint8_t raw[EMF_SNAPSHOT_SIZE];
    session.TakeSnapshot(raw);
    std::memcpy(&out.snap, raw, sizeof out.snap);
    out.geometry = session.proc()->st.geometry;
    session.Close();
    for (size_t i = first; i < sink.calls.size(); ++i) {
        const Call &c = sink.calls[i];
        if (c.routine == SO_EMIT_GRAPHIC || c.routine == SO_EMIT_GRAPHIC_ATTR)
            out.drawn.push_back(c);
        if (c.routine == SO_SIGNAL_BREAK && c.code == BREAK_RECORD) out.breaks++;
    }
    return out;
}

// Expected calls.
inline Call Emitted(int routine, uint32_t code, const void *payload, size_t size) {
    Call c;
    c.routine = routine;
    c.code = code;
    c.args = {uint32_t(size)};
    if (size != 0)
        c.payload.assign(static_cast<const uint8_t *>(payload),
                         static_cast<const uint8_t *>(payload) + size);
    return c;
}
inline Call G(uint32_t code) { return Emitted(SO_EMIT_GRAPHIC, code, nullptr, 0); }
template <class T> Call G(uint32_t code, const T &payload) {
    return Emitted(SO_EMIT_GRAPHIC, code, &payload, sizeof payload);
}
template <class T> Call A(uint32_t code, const T &payload) {
    return Emitted(SO_EMIT_GRAPHIC_ATTR, code, &payload, sizeof payload);
}
inline Call PolyBegin(uint32_t kind, uint32_t count) {
    return G(GOP_POLY_BEGIN, PolyBeginPayload{kind, count});
}
inline Call PolyPoints(const std::vector<EmfPoint> &points) {
    return Emitted(SO_EMIT_GRAPHIC, GOP_POLY_POINTS, points.data(),
                   points.size() * sizeof(EmfPoint));
}
inline Call PathBegin(int32_t l, int32_t t, int32_t r, int32_t b) {
    return G(GOP_PATH_BEGIN, PathBeginPayload{24, {l, t, r, b}, 0});
}
inline Call PathDraw(uint32_t mode) { return G(GOP_PATH_DRAW, PathDrawPayload{mode}); }
inline Call MoveTo(int32_t x, int32_t y) { return G(GOP_MOVE_TO, EmfPoint{x, y}); }
inline Call LineTo(int32_t x, int32_t y) { return G(GOP_LINE_TO, EmfPoint{x, y}); }

// Points i .. i + n - 1 of a test figure: (i, -2i).
inline std::vector<EmfPoint> Ramp(uint32_t from, uint32_t n) {
    std::vector<EmfPoint> v;
    for (uint32_t i = from; i < from + n; ++i)
        v.push_back({int32_t(i), -2 * int32_t(i)});
    return v;
}

} // namespace geomtest

// Points compare and print by value (gtest looks for these beside the type).
inline bool operator==(const EmfPoint &a, const EmfPoint &b) { return a.x == b.x && a.y == b.y; }
inline void PrintTo(const EmfPoint &p, std::ostream *os) { *os << "(" << p.x << "," << p.y << ")"; }
