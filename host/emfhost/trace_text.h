// Text in a trace: the characters of a text run decoded to UTF-8 by the
// character set the module announced (SOSetCharSet), and the payloads of
// the text commands.
//
// A run is what the module sends between the font calls and GOP_TEXT_END:
// SOPutChar, SOPutSpecialChar (tab, line break) and the advance after each
// character (SOPutTaggedValues SOTAG_CHAR_ADVANCE).  The trace sink holds
// those calls and prints the run as one line,
//
//   SOTextRun n=3 "A\tB" advances=10,20,30
//
// where every character the set cannot decode, and every control
// character, is escaped (\x{82A0}, \x09; \t and \n are the tab and line
// break of SOPutSpecialChar).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "emfhost/char_decoder.h"

namespace emfhost {

// "cp1252", "cp932", "UTF-16", "symbol", ... for a host character-set id;
// null for an id that names no known set.
const char *CharSetName(uint32_t id);

// Decodes character values under one character set at a time, for the
// trace: what the set cannot decode is shown as an escape.
class TextDecoder {
  public:
    // The set the values that follow belong to.
    void SetCharSet(uint32_t id) { chars_.SetCharSet(id); }
    uint32_t charSet() const { return chars_.charSet(); }

    // Appends the values as UTF-8 inside a quoted string's body: `"` and
    // `\` escaped, undecodable values and control characters as escapes.
    // 16-bit text combines surrogate pairs.
    void Append(std::string &out, const uint32_t *values, size_t count);

  private:
    // UTF-8 of one value in a code-page set, or false.
    bool DecodeCodePage(uint32_t value, std::string &utf8);

    CharDecoder chars_;
};

// The characters and advances of the run being held.
class TextRunTrace {
  public:
    TextDecoder decoder;

    bool holding() const { return !items_.empty() || !advances_.empty(); }
    void AddChar(uint32_t value) { items_.push_back({value, false}); }
    void AddSpecial(uint32_t kind) { items_.push_back({kind, true}); } // tab, line break
    void AddAdvance(int32_t advance) { advances_.push_back(advance); }
    // Appends the run's line (without its newline) and forgets the run.
    void Print(std::string &out);

  private:
    struct Item {
        uint32_t value; // character value, or SOPutSpecialChar kind
        bool special;
    };
    std::vector<Item> items_;
    std::vector<int32_t> advances_;
    std::vector<uint32_t> chunk_; // kept between runs: no allocation per run
};

// Payload decoders for the trace sink's command table: append " field=..."
// and return true for a payload of the right size.
bool DecodeTextOrigin(std::string &out, uint32_t size, const uint8_t *p);
bool DecodeRotationBegin(std::string &out, uint32_t size, const uint8_t *p);

} // namespace emfhost
