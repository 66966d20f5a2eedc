// Drawing state through the module: attribute records, save/restore with
// replays from earlier snapshots, coordinate mapping and world transforms.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "emf_builder.h"
#include "emfhost/host.h"
#include "filter/instance.h"
#include "recording.h"

namespace {

using emf::PositionSnapshot;
using emfhost::StopPolicy;
using emftest::Call;
using emftest::EmfBuilder;
using emftest::HeaderOptions;
using emftest::RecordingSink;

const PackedRatio kOne = PACKED_RATIO_ONE, kZero = PACKED_RATIO_ZERO;

// The picture frame of the default header in device pixels.
constexpr int32_t kFrameWidth = 794, kFrameHeight = 1122;

// A header whose frame stays as given (device units equal to 0.01 mm).
HeaderOptions FrameHeader(int32_t width, int32_t height) {
    HeaderOptions h;
    h.rclFrame = {0, 0, width, height};
    h.szlDevice = {100, 100};
    h.szlMillimeters = {1, 1};
    return h;
}

// One instance driven record by record, with its state open to the test.
class Player {
  public:
    explicit Player(const std::vector<uint8_t> &bytes, StopPolicy policy = StopPolicy::AtEndOfFile)
        : file_(emfhost::MemoryFile(bytes)) {
        emfhost::RunOptions options;
        options.policy = policy;
        session_ =
            std::make_unique<emfhost::Session>(*emftest::TheModule(), *file_, sink_, options);
        EXPECT_TRUE(session_->Up());
        EXPECT_EQ(session_->Open(), EMF_OK);
        EXPECT_EQ(session_->Section(), EMF_OK);
        sectionEnd_ = sink_.calls.size();
    }

    // One VwStreamRead call; false once the end-of-file stop was reached.
    bool Read() {
        uint32_t result = 0;
        EXPECT_TRUE(session_->Read(&result)) << "abort " << session_->abortCode();
        EXPECT_EQ(result, EMF_OK);
        return !session_->AtEndOfFile();
    }
    void ReadToEnd() {
        while (Read()) {
        }
    }

    PositionSnapshot Snap() const {
        PositionSnapshot s;
        uint8_t raw[EMF_SNAPSHOT_SIZE];
        session_->TakeSnapshot(raw);
        std::memcpy(&s, raw, sizeof s);
        return s;
    }
    void Restore(const PositionSnapshot &s) {
        uint8_t raw[EMF_SNAPSHOT_SIZE];
        std::memcpy(raw, &s, sizeof raw);
        session_->RestoreSnapshot(raw);
    }
    const emf::StateStreamState &State() const { return session_->proc()->st.state; }

    // Calls made since the section start (or since the last Forget).
    std::vector<Call> Calls() const {
        return {sink_.calls.begin() + long(sectionEnd_), sink_.calls.end()};
    }
    // Drawing calls only: no break questions.
    std::vector<Call> Output() const { return emftest::Without(Calls(), SO_SIGNAL_BREAK); }
    void Forget() { sectionEnd_ = sink_.calls.size(); }

  private:
    std::unique_ptr<emfhost::FileObject> file_;
    RecordingSink sink_;
    std::unique_ptr<emfhost::Session> session_;
    size_t sectionEnd_ = 0;
};

struct Transform {
    uint32_t count = 0;
    TransformBlock blocks[2] = {};
};

Transform AsTransform(const Call &c) {
    Transform t;
    EXPECT_EQ(c.routine, SO_EMIT_GRAPHIC);
    EXPECT_EQ(c.code, GOP_TRANSFORM);
    if (c.payload.size() < 4) {
        ADD_FAILURE() << "GOP_TRANSFORM payload of " << c.payload.size() << " bytes";
        return t;
    }
    std::memcpy(&t.count, c.payload.data(), 4);
    if (t.count < 1 || t.count > 2 || c.payload.size() != TRANSFORM_PAYLOAD_SIZE(t.count)) {
        ADD_FAILURE() << "GOP_TRANSFORM count " << t.count << " in " << c.payload.size()
                      << " bytes";
        return t;
    }
    std::memcpy(t.blocks, c.payload.data() + 4, sizeof(TransformBlock) * t.count);
    return t;
}

std::vector<Transform> Transforms(const std::vector<Call> &calls) {
    std::vector<Transform> out;
    for (const Call &c : emftest::Of(calls, SO_EMIT_GRAPHIC, GOP_TRANSFORM))
        out.push_back(AsTransform(c));
    return out;
}

size_t RecordBreaks(const std::vector<Call> &calls) {
    return emftest::Count(calls, SO_SIGNAL_BREAK, BREAK_RECORD);
}

void ExpectBlock(const TransformBlock &b, const TransformBlock &want) {
    EXPECT_EQ(b.flags, want.flags);
    EXPECT_EQ(b.originX, want.originX);
    EXPECT_EQ(b.originY, want.originY);
    EXPECT_EQ(b.offsetX, want.offsetX);
    EXPECT_EQ(b.offsetY, want.offsetY);
    EXPECT_EQ(b.scaleX, want.scaleX) << std::hex << b.scaleX << " vs " << want.scaleX;
    EXPECT_EQ(b.scaleY, want.scaleY) << std::hex << b.scaleY << " vs " << want.scaleY;
    EXPECT_EQ(b.crossX, want.crossX) << std::hex << b.crossX << " vs " << want.crossX;
    EXPECT_EQ(b.crossY, want.crossY) << std::hex << b.crossY << " vs " << want.crossY;
    EXPECT_EQ(b.reserved, want.reserved);
}

uint32_t F(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

// EMR_SETWORLDTRANSFORM / EMR_MODIFYWORLDTRANSFORM with an XFORM.
void World(EmfBuilder &b, float m11, float m12, float m21, float m22, float dx, float dy) {
    b.Record(EMR_SETWORLDTRANSFORM, {F(m11), F(m12), F(m21), F(m22), F(dx), F(dy)});
}
void Modify(EmfBuilder &b, uint32_t mode, float m11, float m12, float m21, float m22, float dx,
            float dy) {
    b.Record(EMR_MODIFYWORLDTRANSFORM, {F(m11), F(m12), F(m21), F(m22), F(dx), F(dy), mode});
}

uint32_t U(int32_t v) { return uint32_t(v); }

// ---- attribute records ---------------------------------------------------

TEST(StateAttributes, ValueRecordsEmitTheirFieldAsRead) {
    struct Case {
        uint32_t type, value, attr;
        bool breaks;
    } cases[] = {
        {EMR_SETBKMODE, 3, GAT_BK_MODE, true},
        {EMR_SETPOLYFILLMODE, 0x102, GAT_POLY_FILL_MODE, false},
        {EMR_SETROP2, 0xABCD0007, GAT_ROP2, false},
    };
    for (const Case &c : cases) {
        EmfBuilder b;
        b.Record(c.type, {c.value});
        Player p(b.Finish());
        p.ReadToEnd();
        const auto out = p.Output();
        ASSERT_EQ(out.size(), 1u) << c.type;
        EXPECT_EQ(out[0].routine, SO_EMIT_GRAPHIC_ATTR);
        EXPECT_EQ(out[0].code, c.attr);
        EXPECT_EQ(out[0].As<uint32_t>(), c.value);
        EXPECT_EQ(RecordBreaks(p.Calls()), c.breaks ? 1u : 0u) << c.type;
    }
}

TEST(StateAttributes, StateBytesKeepTheLowEightBits) {
    EmfBuilder b;
    b.Record(EMR_SETPOLYFILLMODE, {0x102});
    b.Record(EMR_SETROP2, {0x30A});
    b.Record(EMR_SETARCDIRECTION, {0x202});
    b.Record(EMR_SETTEXTALIGN, {0x1A});
    b.Record(EMR_SETTEXTALIGN, {0x101}); // replaces it; the reading-order bit is dropped
    Player p(b.Finish());
    p.ReadToEnd();
    const PositionSnapshot s = p.Snap();
    EXPECT_EQ(s.polyFillMode, 0x02);
    EXPECT_EQ(s.rop2, 0x0A);
    EXPECT_EQ(s.arcDirection, 0x02);
    EXPECT_EQ(s.textAlign, 0x01);
    // Arc direction and text alignment emit nothing; none of these breaks.
    EXPECT_EQ(emftest::Count(p.Output(), SO_EMIT_GRAPHIC_ATTR), 2u);
    EXPECT_EQ(RecordBreaks(p.Calls()), 0u);
}

// Each mode replaces the alignment whole: TA_TOP | TA_LEFT (0) after
// TA_BASELINE means the top, not the baseline kept.
TEST(StateAttributes, TextAlignModeReplacesTheWholeAlignment) {
    struct Case {
        uint32_t before, mode;
        uint8_t after;
    } cases[] = {
        {0x18, 0, 0x00},     // TA_TOP after TA_BASELINE
        {0x1A, 1, 0x01},     // TA_UPDATECP alone
        {0x1B, 6, 0x06},     // TA_CENTER alone: top, no update
        {0x1E, 8, 0x08},     // TA_BOTTOM alone: left
        {0x00, 0x11A, 0x1A}, // bits 8..31 (reading order) are dropped
    };
    for (const Case &c : cases) {
        EmfBuilder b;
        b.Record(EMR_SETTEXTALIGN, {c.before});
        b.Record(EMR_SETTEXTALIGN, {c.mode});
        Player p(b.Finish());
        p.ReadToEnd();
        EXPECT_EQ(p.Snap().textAlign, c.after) << std::hex << c.before << " then " << c.mode;
    }
}

TEST(StateAttributes, BrushOriginCarriesTheFrameSize) {
    EmfBuilder b(FrameHeader(800, 600));
    b.Record(EMR_SETBRUSHORGEX, {3, U(-4)});
    Player p(b.Finish());
    p.ReadToEnd();
    const auto out = p.Output();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].code, GAT_BRUSH_ORIGIN);
    const auto o = out[0].As<BrushOriginPayload>();
    EXPECT_EQ(o.size, 12u);
    EXPECT_EQ(o.frameWidth, 800);
    EXPECT_EQ(o.frameHeight, 600);
    EXPECT_EQ(o.x, 3);
    EXPECT_EQ(o.y, -4);
    EXPECT_EQ(RecordBreaks(p.Calls()), 0u);
}

// ---- save and restore ----------------------------------------------------

TEST(SaveRestore, RestoreBringsBackMappingAndSendsClipColourTransform) {
    EmfBuilder b;
    b.Record(EMR_SAVEDC);
    b.Record(EMR_SETMAPMODE, {MM_ANISOTROPIC});
    b.Record(EMR_SETWINDOWEXTEX, {1000, 2000});
    b.Record(EMR_SETTEXTCOLOR, {0x00112233});
    b.Record(EMR_SETBKMODE, {BK_MODE_TRANSPARENT});
    b.Record(EMR_SETBKCOLOR, {0x00445566});
    b.Record(EMR_RESTOREDC, {U(-1)});
    Player p(b.Finish());
    p.ReadToEnd();
    const PositionSnapshot s = p.Snap();
    EXPECT_EQ(s.mapMode, MM_TEXT);
    EXPECT_EQ(s.windowExt.x, kFrameWidth);
    EXPECT_EQ(s.windowExt.y, kFrameHeight);
    EXPECT_EQ(s.textColor, 0u);
    EXPECT_EQ(s.bkMode, BK_MODE_OPAQUE); // the section's defaults
    EXPECT_EQ(s.bkColor, 0x00FFFFFFu);
    EXPECT_EQ(s.saveLevel, 1);
    EXPECT_EQ(p.State().saveCount, 0);

    // The restore's calls: clip off, the restored background mode and
    // colour and text colour, the transform.
    const auto out = p.Output();
    ASSERT_GE(out.size(), 5u);
    const Call *tail = &out[out.size() - 5];
    EXPECT_EQ(tail[0].routine, SO_EMIT_GRAPHIC_ATTR);
    EXPECT_EQ(tail[0].code, GAT_CLIP_PATH);
    EXPECT_EQ(tail[0].As<uint32_t>(), 0u);
    EXPECT_EQ(tail[1].code, GAT_BK_MODE);
    EXPECT_EQ(tail[1].As<uint32_t>(), BK_MODE_OPAQUE);
    EXPECT_EQ(tail[2].code, GAT_BK_COLOR);
    EXPECT_EQ(tail[2].As<uint32_t>(), 0x00FFFFFFu);
    EXPECT_EQ(tail[3].code, GAT_TEXT_COLOR);
    EXPECT_EQ(tail[3].As<uint32_t>(), 0u);
    const Transform t = AsTransform(tail[4]);
    ASSERT_EQ(t.count, 1u);
    // Both steps ran: MM_TEXT scale and the window/viewport origins.
    ExpectBlock(t.blocks[0], {0x3C, 0, 0, 0, 0, kOne, kOne, kZero, kZero, 0});
    EXPECT_EQ(RecordBreaks(p.Calls()), 3u); // the window extent, the mode and the restore
}

// A file that turns the background off, then saves, draws opaque and
// restores: its later text must not paint boxes behind itself.  The colour
// of the background comes back as well.  The mode
// comes back even when the restore finds nothing changed, as opaque text
// without its rectangle may have left the host opaque.
TEST(SaveRestore, BackgroundModeAndColourComeBackWithTheSavedState) {
    const struct {
        uint32_t before, inside, restored;
    } cases[] = {
        {BK_MODE_TRANSPARENT, BK_MODE_OPAQUE, BK_MODE_TRANSPARENT},
        {BK_MODE_OPAQUE, BK_MODE_TRANSPARENT, BK_MODE_OPAQUE},
        {BK_MODE_TRANSPARENT, BK_MODE_TRANSPARENT, BK_MODE_TRANSPARENT},
        {7, BK_MODE_TRANSPARENT, BK_MODE_OPAQUE}, // anything but transparent is opaque
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.before * 10 + c.inside);
        EmfBuilder b;
        b.Record(EMR_SETBKMODE, {c.before});
        b.Record(EMR_SETBKCOLOR, {0x00010203});
        b.Record(EMR_SAVEDC);
        b.Record(EMR_SETBKMODE, {c.inside});
        b.Record(EMR_SETBKCOLOR, {0x00A0B0C0});
        b.Record(EMR_RESTOREDC, {U(-1)});
        Player p(b.Finish());
        p.ReadToEnd();
        EXPECT_EQ(p.Snap().bkMode, c.restored);
        EXPECT_EQ(p.Snap().bkColor, 0x00010203u);
        const auto colours = emftest::Of(p.Output(), SO_EMIT_GRAPHIC_ATTR, GAT_BK_COLOR);
        ASSERT_FALSE(colours.empty());
        EXPECT_EQ(colours.back().As<uint32_t>(), 0x00010203u);
        const auto modes = emftest::Of(p.Output(), SO_EMIT_GRAPHIC_ATTR, GAT_BK_MODE);
        ASSERT_EQ(modes.size(), 3u);
        EXPECT_EQ(modes[0].As<uint32_t>(), c.before); // sent as stored
        EXPECT_EQ(modes[2].As<uint32_t>(), c.restored);
    }
}

TEST(SaveRestore, LevelsAndDroppedEntries) {
    struct Case {
        int saves;
        int32_t relative;
        uint16_t level; // saveLevel afterwards
        uint16_t count; // saveCount afterwards
        bool restored;
    } cases[] = {
        {3, -3, 1, 2, true},  // the level-1 entry; one entry dropped, not three
        {2, 2, 2, 1, true},   // absolute level 2
        {2, -5, 0, 1, false}, // level 0 matches nothing
        {2, 7, 7, 1, false},  {0, -1, 1, 0, false}, // nothing saved: only the clip goes off
        {2, 0, 3, 2, false},                        // 0 restores nothing
    };
    for (const Case &c : cases) {
        // The viewport origin marks what each level saved.
        EmfBuilder b;
        for (int i = 0; i < c.saves; ++i) {
            b.Record(EMR_SETVIEWPORTORGEX, {uint32_t(0x10 + i), 0});
            b.Record(EMR_SAVEDC);
        }
        b.Record(EMR_SETVIEWPORTORGEX, {0xFF, 0});
        b.Record(EMR_RESTOREDC, {U(c.relative)});
        Player p(b.Finish());
        p.ReadToEnd();
        const PositionSnapshot s = p.Snap();
        const std::string what = std::to_string(c.saves) + " saves, " + std::to_string(c.relative);
        EXPECT_EQ(s.saveLevel, c.level) << what;
        EXPECT_EQ(p.State().saveCount, c.count) << what;
        EXPECT_EQ(s.viewportOrg.x, c.restored ? 0x10 + c.level - 1 : 0xFF) << what;
        const auto out = p.Output();
        EXPECT_EQ(emftest::Count(out, SO_EMIT_GRAPHIC_ATTR, GAT_CLIP_PATH), 1u) << what;
        EXPECT_EQ(emftest::Count(out, SO_EMIT_GRAPHIC_ATTR, GAT_TEXT_COLOR), c.restored ? 1u : 0u)
            << what;
        // The restore breaks only when it reaches the stack.
        const bool reaches = c.relative != 0 && c.saves > 0;
        EXPECT_EQ(RecordBreaks(p.Calls()), reaches ? 1u : 0u) << what;
    }
}

// Levels repeat once restores drop entries; every restore must bring back
// the newest state saved at its level, however deep in the stack it lies,
// and a dropped top must leave its level's chain.  The text colour marks
// what each save held; each restore sends the colour it brought back.
TEST(SaveRestore, RepeatedLevelsRestoreTheNewestOfTheirLevel) {
    EmfBuilder b;
    for (uint32_t i = 0; i < 6; ++i) { // levels 1..6, colours 0x10..0x15
        b.Record(EMR_SETTEXTCOLOR, {0x10 + i});
        b.Record(EMR_SAVEDC);
    }
    b.Record(EMR_RESTOREDC, {2}); // level 2: 0x11; the level-6 entry dropped
    b.Record(EMR_SETTEXTCOLOR, {0x22});
    b.Record(EMR_SAVEDC);         // level 2 again, on top
    b.Record(EMR_RESTOREDC, {4}); // level 4, deep: 0x13; the new level-2 entry dropped
    b.Record(EMR_RESTOREDC, {2}); // the first level-2 entry again: 0x11
    Player p(b.Finish());
    p.ReadToEnd();
    std::vector<uint32_t> colours;
    const auto out = p.Output();
    for (size_t k = 1; k < out.size(); ++k)
        if (out[k - 1].code == GAT_BK_COLOR && out[k].code == GAT_TEXT_COLOR)
            colours.push_back(out[k].As<uint32_t>()); // a restore: the background, then the colour
    EXPECT_EQ(colours, (std::vector<uint32_t>{0x11, 0x13, 0x11}));
    EXPECT_EQ(p.State().saveCount, 4); // six saves and one more, three restores
    EXPECT_EQ(p.Snap().saveLevel, 2);
}

// After the host goes back to an earlier snapshot, the same save record
// grows the stack only once, and a restore before it in the file does not
// bring back what it saved.
TEST(SaveRestore, ReplayFromAnEarlierSnapshot) {
    EmfBuilder b;
    b.Record(EMR_SETBKMODE, {1}); // a stop
    b.Record(EMR_RESTOREDC, {1});
    b.Record(EMR_SETMAPMODE, {MM_ANISOTROPIC});
    b.Record(EMR_SAVEDC);
    b.Record(EMR_SETBKMODE, {2}); // a stop
    Player p(b.Finish(), StopPolicy::EveryBreak);
    ASSERT_TRUE(p.Read()); // stops after the first SETBKMODE
    const PositionSnapshot early = p.Snap();
    ASSERT_TRUE(p.Read()); // the restore finds nothing; the save pushes level 1
    EXPECT_EQ(p.State().saveCount, 1);
    EXPECT_EQ(p.Snap().saveLevel, 2);

    p.Restore(early);
    p.Forget();
    ASSERT_TRUE(p.Read()); // the restore now reaches the stack and stops
    // It came before the save in the file: nothing brought back (no text
    // colour, no transform), though one entry is dropped as always.
    const auto out = p.Output();
    EXPECT_EQ(emftest::Count(out, SO_EMIT_GRAPHIC_ATTR, GAT_TEXT_COLOR), 0u);
    EXPECT_EQ(emftest::Count(out, SO_EMIT_GRAPHIC, GOP_TRANSFORM), 0u);
    EXPECT_EQ(p.State().saveCount, 0);
    EXPECT_EQ(p.Snap().saveLevel, 1);
    EXPECT_EQ(p.Snap().mapMode, MM_TEXT);
    ASSERT_TRUE(p.Read()); // the save is met again and pushed again
    EXPECT_EQ(p.State().saveCount, 1);
    EXPECT_EQ(p.Snap().saveLevel, 2);
}

TEST(SaveRestore, SameSaveRecordReadTwiceGrowsTheStackOnce) {
    EmfBuilder b;
    b.Record(EMR_SETBKMODE, {1}); // a stop
    b.Record(EMR_SAVEDC);
    b.Record(EMR_SAVEDC);
    b.Record(EMR_SETBKMODE, {2}); // a stop
    Player p(b.Finish(), StopPolicy::EveryBreak);
    ASSERT_TRUE(p.Read());
    const PositionSnapshot early = p.Snap();
    ASSERT_TRUE(p.Read());
    EXPECT_EQ(p.State().saveCount, 2);
    EXPECT_EQ(p.Snap().saveLevel, 3);
    p.Restore(early);
    ASSERT_TRUE(p.Read());
    EXPECT_EQ(p.State().saveCount, 2);
    EXPECT_EQ(p.Snap().saveLevel, 3); // the level counts as before
    EXPECT_EQ(p.State().saveStack[0].level, 1);
    EXPECT_EQ(p.State().saveStack[1].level, 2);
}

// The 16-bit count must not wrap into a short array: saves beyond 65535 are
// refused while the level counts on, and restores keep working.
TEST(SaveRestore, MoreThan65535SavesAreRefusedSafely) {
    EmfBuilder b;
    const int saves = 70000;
    for (int i = 0; i < saves; ++i)
        b.Record(EMR_SAVEDC);
    b.Record(EMR_RESTOREDC, {U(-1)});
    b.Record(EMR_SAVEDC);
    Player p(b.Finish());
    p.ReadToEnd();
    EXPECT_EQ(p.State().saveCount, 65535); // 65535, then one restored and one pushed
    EXPECT_EQ(p.State().saveStack[65534].level, uint16_t(1 + saves - 1));
    // 1 + 70000 wraps to 4465; the restore goes to 4464, the save to 4465.
    EXPECT_EQ(p.Snap().saveLevel, uint16_t(4465));
}

// ---- coordinate mapping --------------------------------------------------

TEST(Mapping, NoMappingRecordNoTransform) {
    EmfBuilder b;
    b.Record(EMR_SETBKMODE, {1});
    b.Begin(EMR_POLYLINE16).Rect(0, 0, 1, 1).U32(2).Point16(1, 2).Point16(3, 4).End();
    Player p(b.Finish());
    p.ReadToEnd();
    EXPECT_EQ(emftest::Count(p.Calls(), SO_EMIT_GRAPHIC, GOP_TRANSFORM), 0u);
}

TEST(Mapping, EveryMapModeScale) {
    struct Case {
        uint32_t mode;
        PackedRatio scale;
    } cases[] = {
        {MM_TEXT, 0x00010001},
        {MM_LOMETRIC, 0x000100FE},
        {MM_HIMETRIC, 0x000109EC},
        {MM_LOENGLISH, 0x00010064},
        {MM_HIENGLISH, 0x000103E8},
        {MM_TWIPS, 0x000105A0},
        {MM_ISOTROPIC, PACKED_RATIO(kFrameWidth, kFrameWidth)},
        {MM_ANISOTROPIC, PACKED_RATIO(kFrameWidth, kFrameWidth)},
        {0, 0x00010001},
        {12, 0x00010001},
        {0x107, PACKED_RATIO(kFrameWidth, kFrameWidth)}, // the low 8 bits count
    };
    for (const Case &c : cases) {
        EmfBuilder b;
        b.Record(EMR_SETMAPMODE, {c.mode});
        Player p(b.Finish());
        p.ReadToEnd();
        const auto t = Transforms(p.Calls());
        ASSERT_EQ(t.size(), 1u) << c.mode;
        ASSERT_EQ(t[0].count, 1u);
        EXPECT_EQ(t[0].blocks[0].flags, TRANSFORM_PAGE_SCALE);
        EXPECT_EQ(t[0].blocks[0].scaleX, c.scale) << c.mode;
        const PackedRatio y = (c.mode & 0xFF) >= MM_ISOTROPIC && (c.mode & 0xFF) <= MM_ANISOTROPIC
                                  ? PACKED_RATIO(kFrameHeight, kFrameHeight)
                                  : c.scale;
        EXPECT_EQ(t[0].blocks[0].scaleY, y) << c.mode;
        EXPECT_EQ(t[0].blocks[0].crossX, kZero);
        EXPECT_EQ(t[0].blocks[0].crossY, kZero);
        EXPECT_EQ(RecordBreaks(p.Calls()), 0u);
    }
}

TEST(Mapping, AnisotropicExtentsGiveViewportOverWindow) {
    EmfBuilder b;
    b.Record(EMR_SETMAPMODE, {MM_ANISOTROPIC});
    b.Record(EMR_SETWINDOWEXTEX, {1000, U(-1000)});
    b.Record(EMR_SETVIEWPORTEXTEX, {500, 500});
    b.Record(EMR_SETVIEWPORTEXTEX, {100000, 500});
    b.Record(EMR_SETWINDOWEXTEX, {10, U(-1000)});
    Player p(b.Finish());
    p.ReadToEnd();
    const auto t = Transforms(p.Calls());
    ASSERT_EQ(t.size(), 5u);
    EXPECT_EQ(t[2].blocks[0].scaleX, 0x01F403E8u);
    EXPECT_EQ(t[2].blocks[0].scaleY, 0xFE0C03E8u);
    // 100000 and 10 are halved together until both fit: 25000/2.
    EXPECT_EQ(t[4].blocks[0].scaleX, PACKED_RATIO(25000, 2));
    EXPECT_EQ(t[4].blocks[0].flags, TRANSFORM_PAGE_SCALE);
    EXPECT_EQ(RecordBreaks(p.Calls()), 4u);
}

TEST(Mapping, ExtentAcceptance) {
    struct Case {
        uint32_t type;
        int32_t cx, cy;
        bool accepted;
        int32_t wantX, wantY; // the extent afterwards
    } cases[] = {
        {EMR_SETVIEWPORTEXTEX, 1, 1, true, kFrameWidth, kFrameHeight},
        {EMR_SETVIEWPORTEXTEX, 300, 1, true, kFrameWidth, kFrameHeight},
        {EMR_SETWINDOWEXTEX, 5, 0, false, 40, 50},
        {EMR_SETWINDOWEXTEX, 0, 5, false, 40, 50},
        {EMR_SETWINDOWEXTEX, 1, 0, true, 60, 70}, // becomes the viewport extent
        {EMR_SETWINDOWEXTEX, 1, 9, true, 60, 70},
        {EMR_SETWINDOWEXTEX, 40, 50, true, 40, 50}, // unchanged: no transform
        {EMR_SETWINDOWEXTEX, INT32_MIN, INT32_MIN, true, INT32_MIN, INT32_MIN},
    };
    for (const Case &c : cases) {
        // Three transforms and two breaks before the record under test.
        EmfBuilder b;
        b.Record(EMR_SETMAPMODE, {MM_ANISOTROPIC});
        b.Record(EMR_SETWINDOWEXTEX, {40, 50});
        b.Record(EMR_SETVIEWPORTEXTEX, {60, 70});
        b.Record(c.type, {U(c.cx), U(c.cy)});
        Player p(b.Finish());
        p.ReadToEnd();
        const std::string what = std::to_string(c.type) + " (" + std::to_string(c.cx) + ", " +
                                 std::to_string(c.cy) + ")";
        const PositionSnapshot s = p.Snap();
        const EmfPoint ext = c.type == EMR_SETWINDOWEXTEX ? s.windowExt : s.viewportExt;
        EXPECT_EQ(ext.x, c.wantX) << what;
        EXPECT_EQ(ext.y, c.wantY) << what;
        const bool changed = c.accepted && !(c.cx == 40 && c.cy == 50);
        EXPECT_EQ(Transforms(p.Calls()).size(), changed ? 4u : 3u) << what;
        EXPECT_EQ(RecordBreaks(p.Calls()), c.accepted ? 3u : 2u) << what;
    }
}

TEST(Mapping, ExtentsOutsideScalableModesAreIgnoredAndNotKept) {
    EmfBuilder b;
    b.Record(EMR_SETWINDOWEXTEX, {1000, 1000});   // MM_TEXT: ignored
    b.Record(EMR_SETVIEWPORTEXTEX, {2000, 2000}); // ignored
    b.Record(EMR_SETMAPMODE, {MM_ANISOTROPIC});
    Player p(b.Finish());
    p.ReadToEnd();
    const auto t = Transforms(p.Calls());
    ASSERT_EQ(t.size(), 1u);
    EXPECT_EQ(t[0].blocks[0].scaleX, PACKED_RATIO(kFrameWidth, kFrameWidth));
    EXPECT_EQ(RecordBreaks(p.Calls()), 0u);
}

TEST(Mapping, OriginsAndTheirBreakRules) {
    EmfBuilder b;
    b.Record(EMR_SETWINDOWORGEX, {10, 20});
    b.Record(EMR_SETWINDOWORGEX, {10, 20}); // unchanged: no transform, still a break
    b.Record(EMR_SETVIEWPORTORGEX, {5, U(-5)});
    b.Record(EMR_SETVIEWPORTORGEX, {5, U(-5)});
    b.Record(EMR_SETWINDOWORGEX, {U(INT32_MIN), 0});
    b.Record(EMR_SETVIEWPORTORGEX, {U(INT32_MAX), 0});
    Player p(b.Finish());
    p.ReadToEnd();
    const auto t = Transforms(p.Calls());
    ASSERT_EQ(t.size(), 4u);
    ExpectBlock(t[0].blocks[0], {0x0C, 10, 20, -10, -20, kOne, kOne, kZero, kZero, 0});
    ExpectBlock(t[1].blocks[0], {0x0C, 10, 20, -5, -25, kOne, kOne, kZero, kZero, 0});
    // Differences wrap around in 32 bits.
    EXPECT_EQ(t[2].blocks[0].offsetX, int32_t(uint32_t(5) - 0x80000000u));
    EXPECT_EQ(t[3].blocks[0].offsetX, -1);
    EXPECT_EQ(t[3].blocks[0].originX, INT32_MIN);
    EXPECT_EQ(RecordBreaks(p.Calls()), 3u); // the window-origin records only
}

TEST(Mapping, ScaleRecords) {
    struct Case {
        uint32_t mapMode;
        uint32_t type;
        int32_t xNum, xDen, yNum, yDen;
        bool applied;
        int32_t wantX, wantY;
    } cases[] = {
        {MM_ISOTROPIC, EMR_SCALEWINDOWEXTEX, 1, 2, 3, 1, true, -150, 600},
        {MM_ANISOTROPIC, EMR_SCALEVIEWPORTEXTEX, 2, 1, 1, 4, true, 800, 100},
        {MM_ANISOTROPIC, EMR_SCALEWINDOWEXTEX, 1, 1, 1, 1, true, -300, 200}, // same: sent
        {MM_ANISOTROPIC, EMR_SCALEWINDOWEXTEX, 0, 1, 0, 1, true, 0, 0},      // no 0 test
        {MM_ANISOTROPIC, EMR_SCALEWINDOWEXTEX, 1, 0, 1, 1, false, -300, 200},
        {MM_ANISOTROPIC, EMR_SCALEVIEWPORTEXTEX, 1, 1, 1, 0, false, 400, 400},
        // Products beyond 32 bits are taken whole; a quotient beyond saturates.
        {MM_ANISOTROPIC, EMR_SCALEWINDOWEXTEX, 20000000, 20000000, INT32_MIN, -1, true, -300,
         INT32_MAX},
        {MM_TEXT, EMR_SCALEWINDOWEXTEX, 1, 2, 3, 1, false, -300, 200},
    };
    for (const Case &c : cases) {
        EmfBuilder b;
        b.Record(EMR_SETMAPMODE, {MM_ANISOTROPIC});
        b.Record(EMR_SETWINDOWEXTEX, {U(-300), 200});
        b.Record(EMR_SETVIEWPORTEXTEX, {400, 400});
        b.Record(EMR_SETMAPMODE, {c.mapMode});
        b.Record(c.type, {U(c.xNum), U(c.xDen), U(c.yNum), U(c.yDen)});
        Player p(b.Finish());
        p.ReadToEnd();
        const PositionSnapshot s = p.Snap();
        const EmfPoint ext = c.type == EMR_SCALEWINDOWEXTEX ? s.windowExt : s.viewportExt;
        EXPECT_EQ(ext.x, c.wantX) << c.type << " " << c.xNum << "/" << c.xDen;
        EXPECT_EQ(ext.y, c.wantY) << c.type << " " << c.yNum << "/" << c.yDen;
        EXPECT_EQ(Transforms(p.Calls()).size(), c.applied ? 5u : 4u);
        EXPECT_EQ(RecordBreaks(p.Calls()), c.applied ? 3u : 2u);
    }
}

// ---- world transform -----------------------------------------------------

TEST(WorldTransform, SetThenRightMultiply) {
    EmfBuilder b;
    World(b, 2.0f, 0.0f, 0.0f, 3.0f, 10.7f, -20.2f);
    Modify(b, MWT_RIGHTMULTIPLY, 0.5f, 0.0f, 0.0f, 0.5f, 100.0f, 200.0f);
    Player p(b.Finish());
    p.ReadToEnd();
    const auto t = Transforms(p.Calls());
    ASSERT_EQ(t.size(), 2u);
    ASSERT_EQ(t[0].count, 1u); // the page block is still the identity
    ExpectBlock(t[0].blocks[0], {0xFC, 0, 0, 10, -20, 0x00020001, 0x00030001, kZero, kZero, 0});
    ASSERT_EQ(t[1].count, 1u);
    ExpectBlock(t[1].blocks[0],
                {0xFC, 0, 0, 105, 190, PACKED_RATIO(1, 1), PACKED_RATIO(3, 2), kZero, kZero, 0});
    EXPECT_EQ(RecordBreaks(p.Calls()), 0u);
}

TEST(WorldTransform, ModifyModes) {
    struct Case {
        uint32_t mode;
        bool sent;
        int32_t offsetX;   // after scale 2 with offset 10, then the record's offset 5
        PackedRatio scale; // scaleX afterwards
    } cases[] = {
        {MWT_IDENTITY, true, 0, kOne},
        {MWT_LEFTMULTIPLY, true, 20, PACKED_RATIO(6, 1)},  // 2 * (3x + 5) + 10
        {MWT_RIGHTMULTIPLY, true, 35, PACKED_RATIO(6, 1)}, // 3 * (2x + 10) + 5
        {MWT_SET, true, 5, PACKED_RATIO(3, 1)},
        {7, false, 10, PACKED_RATIO(2, 1)},
        {0, false, 10, PACKED_RATIO(2, 1)},
    };
    for (const Case &c : cases) {
        EmfBuilder b;
        World(b, 2.0f, 0.0f, 0.0f, 2.0f, 10.0f, 0.0f);
        Modify(b, c.mode, 3.0f, 0.0f, 0.0f, 3.0f, 5.0f, 0.0f);
        Player p(b.Finish());
        p.ReadToEnd();
        const auto t = Transforms(p.Calls());
        ASSERT_EQ(t.size(), c.sent ? 2u : 1u) << c.mode;
        const TransformBlock w = p.Snap().worldTransform;
        EXPECT_EQ(w.flags, TRANSFORM_ALL);
        EXPECT_EQ(w.offsetX, c.offsetX) << c.mode;
        EXPECT_EQ(w.scaleX, c.scale) << c.mode;
        if (c.mode == MWT_IDENTITY) {
            EXPECT_EQ(w.crossX, PACKED_RATIO_ZERO_WIDE);
            EXPECT_EQ(w.crossY, PACKED_RATIO_ZERO_WIDE);
        }
    }
}

TEST(WorldTransform, MultiplyOnNoWorldTransformActsAsSet) {
    for (uint32_t mode : {MWT_LEFTMULTIPLY, MWT_RIGHTMULTIPLY}) {
        EmfBuilder b;
        b.Record(EMR_SETWINDOWORGEX, {7, 9});
        Modify(b, mode, 1.5f, 0.25f, -0.5f, 2.0f, -3.9f, 4.2f);
        Player p(b.Finish());
        p.ReadToEnd();
        const auto t = Transforms(p.Calls());
        ASSERT_EQ(t.size(), 2u);
        ASSERT_EQ(t[1].count, 2u); // the page block has its origin set
        // eM21 is the cross term of x, eM12 that of y; the origin is the window's.
        ExpectBlock(t[1].blocks[0],
                    {0xFC, 7, 9, -3, 4, 0x00030002, 0x00020001, 0xFFFF0002, 0x00020008, 0});
        EXPECT_EQ(t[1].blocks[1].flags, TRANSFORM_PAGE_ORIGIN);
    }
}

TEST(WorldTransform, IdentityModeBeforeAnyWorldTransformThenMapping) {
    EmfBuilder b;
    Modify(b, MWT_IDENTITY, 9.0f, 9.0f, 9.0f, 9.0f, 9.0f, 9.0f);
    b.Record(EMR_SETMAPMODE, {MM_TEXT});
    Player p(b.Finish());
    p.ReadToEnd();
    const auto t = Transforms(p.Calls());
    ASSERT_EQ(t.size(), 2u);
    ASSERT_EQ(t[0].count, 1u);
    const TransformBlock identity = {0xFC, 0, 0, 0, 0, kOne, kOne, 0x0000FFFF, 0x0000FFFF, 0};
    ExpectBlock(t[0].blocks[0], identity);
    ASSERT_EQ(t[1].count, 2u);
    ExpectBlock(t[1].blocks[0], identity);
    EXPECT_EQ(t[1].blocks[1].flags, TRANSFORM_PAGE_SCALE);
}

// Once a world transform is set, every mapping change sends both blocks,
// the world block first, even when the page block is the identity mapping.
TEST(WorldTransform, MappingChangesAfterAWorldTransformSendTwoBlocks) {
    EmfBuilder b;
    b.Record(EMR_SETWINDOWORGEX, {3, 4});
    World(b, 2.0f, 0.0f, 0.0f, 2.0f, 0.0f, 0.0f);
    b.Record(EMR_SETMAPMODE, {MM_TEXT});
    b.Record(EMR_SETWINDOWORGEX, {30, 40});
    b.Record(EMR_SETMAPMODE, {MM_ANISOTROPIC});
    b.Record(EMR_SETVIEWPORTEXTEX, {397, 561});
    b.Record(EMR_SETVIEWPORTORGEX, {1, 2});
    b.Record(EMR_SAVEDC);
    b.Record(EMR_RESTOREDC, {U(-1)});
    Player p(b.Finish());
    p.ReadToEnd();
    const auto t = Transforms(p.Calls());
    ASSERT_EQ(t.size(), 8u);
    const TransformBlock world = {0xFC,  3,     4, 0, 0, PACKED_RATIO(2, 1), PACKED_RATIO(2, 1),
                                  kZero, kZero, 0};
    ASSERT_EQ(t[1].count, 2u);
    ExpectBlock(t[1].blocks[0], world);
    for (size_t i = 2; i < t.size(); ++i) {
        ASSERT_EQ(t[i].count, 2u) << i;
        ExpectBlock(t[i].blocks[0], world); // a later window origin leaves it alone
    }
    ExpectBlock(t[2].blocks[1], {0x3C, 3, 4, -3, -4, kOne, kOne, kZero, kZero, 0});
    ExpectBlock(t[3].blocks[1], {0x3C, 30, 40, -30, -40, kOne, kOne, kZero, kZero, 0});
    EXPECT_EQ(t[5].blocks[1].scaleX, PACKED_RATIO(397, kFrameWidth));
    EXPECT_EQ(t[6].blocks[1].offsetX, 1 - 30);
    // The restore brings back the saved world transform and mapping.
    ExpectBlock(t[7].blocks[1], t[6].blocks[1]);
}

TEST(WorldTransform, SavedAndRestoredWithTheMapping) {
    EmfBuilder b;
    b.Record(EMR_SAVEDC);
    World(b, 4.0f, 0.0f, 0.0f, 4.0f, 1.0f, 1.0f);
    b.Record(EMR_RESTOREDC, {U(-1)});
    Player p(b.Finish());
    p.ReadToEnd();
    EXPECT_EQ(p.Snap().worldTransform.flags, TRANSFORM_IDENTITY);
    const auto t = Transforms(p.Calls());
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ(t[0].count, 1u);
    ASSERT_EQ(t[1].count, 1u); // the world transform is gone again
    EXPECT_EQ(t[1].blocks[0].flags, 0x3Cu);
}

} // namespace
