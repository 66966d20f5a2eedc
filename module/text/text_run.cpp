// Text runs: the font announcement and the characters of one text group.
//
// A run sends one host call per character (and one more for its advance),
// as the characters are produced: nothing is buffered or allocated here.
#include <cstring>

#include "input/readers.h"
#include "text/text.h"

namespace emf {

void EmfTextFont(FilterProc *p, uint32_t graphicsMode) {
    const CurrentFont &f = p->snap.font;
    const auto property = HostRoutine<SOSetTextPropertyFn>(p, SO_SET_TEXT_PROPERTY);
    auto attribute = [p, property](uint32_t which, uint32_t on) {
        property(SOTEXT_ATTRIBUTE, which, on, 0, p->user1, p->user2);
    };
    // Everything off first, so the host never keeps an attribute of the
    // previous run.
    attribute(SOATTR_BOLD, 0);
    attribute(SOATTR_ITALIC, 0);
    attribute(SOATTR_UNDERLINE, 0);
    attribute(SOATTR_STRIKEOUT, 0);
    if (f.weight >= FW_BOLD) attribute(SOATTR_BOLD, 1);
    if (f.italic != 0) attribute(SOATTR_ITALIC, 1);
    if (f.underline != 0) attribute(SOATTR_UNDERLINE, 1);
    if (f.strikeOut != 0) attribute(SOATTR_STRIKEOUT, 1);
    if (f.height != 0)
        property(SOTEXT_HEIGHT,
                 ScaledFontHeight(f.height, graphicsMode, p->snap.worldTransform.scaleY), 0, 0,
                 p->user1, p->user2);
    HostRoutine<SOSetCharSetFn>(p, SO_SET_CHAR_SET)(HostCharSetId(f.charSet), p->user1, p->user2);
    if (f.faceName[0] != 0) {
        // The stored name has no terminator when it fills all 32 bytes.
        char face[LF_FACESIZE + 1];
        std::memcpy(face, f.faceName, LF_FACESIZE);
        face[LF_FACESIZE] = '\0';
        HostRoutine<SOSetFontFaceFn>(p, SO_SET_FONT_FACE)(FontFamilyClass(f.pitchAndFamily), face,
                                                          p->user1, p->user2);
    }
}

void EmfTextChars(FilterProc *p, const uint16_t *units, uint32_t count, bool wide, uint8_t charSet,
                  bool hasSpacing) {
    const uint32_t n = RunUnitCount(count);
    const bool pairing = !wide && PairsBytes(charSet);
    const auto putChar = HostRoutine<SOPutCharFn>(p, SO_PUT_CHAR);
    const auto putSpecial = HostRoutine<SOPutSpecialCharFn>(p, SO_PUT_SPECIAL_CHAR);
    const auto tagged = HostRoutine<SOPutTaggedValuesFn>(p, SO_PUT_TAGGED_VALUES);
    for (uint32_t i = 0; i < n;) {
        const uint32_t c = NextRunChar(units, n, &i, pairing, charSet);
        if (c == '\t')
            putSpecial(SOCHAR_TAB, p->user1, p->user2);
        else if (c == '\n' || c == '\v' || c == '\r')
            putSpecial(SOCHAR_LINE_BREAK, p->user1, p->user2);
        else
            putChar(c, p->user1, p->user2);
        // One spacing value per character: a double-byte pair takes one.
        if (hasSpacing)
            tagged(SOTAG_CHAR_ADVANCE, int32_t(CHAR_ADVANCE_BYTES), ReadI32(p), 0, p->user1,
                   p->user2);
    }
}

} // namespace emf
