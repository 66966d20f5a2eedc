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

#include <emffilter/emffilter_payloads.h>

#include "emfhost/char_decoder.h"
#include "emfhost/trace_format.h"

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
    // The same a value at a time, as the values arrive: a high surrogate
    // waits for the value after it, and Finish ends the sequence (a
    // surrogate still waiting is escaped).
    void Add(trace::Buffer &out, uint32_t value) {
        // Printable ASCII of 16-bit text, most of any text, goes as it is.
        if (value - 0x20 < 0x5F && value != '"' && value != '\\' && high_ == 0 &&
            chars_.charSet() == HOST_CHARSET_UTF16) {
            out.Push(char(value));
            return;
        }
        AddOther(out, value);
    }
    void Finish(trace::Buffer &out);

  private:
    void AddOther(trace::Buffer &out, uint32_t value);
    // UTF-8 of one value in a code-page set, or false.
    bool DecodeCodePage(uint32_t value, trace::Buffer &out);

    CharDecoder chars_;
    uint32_t high_ = 0;     // the high surrogate waiting, or 0
    trace::Buffer scratch_; // Append's text
};

// The run being held: its characters and advances formatted as they
// arrive, each into its own part of the line (the count goes first, so the
// line is put together when the run ends).  The parts keep their memory
// from run to run.
class TextRunTrace {
  public:
    TextDecoder decoder;

    bool holding() const { return count_ != 0 || !advances_.empty(); }
    void AddChar(uint32_t value) {
        ++count_;
        decoder.Add(text_, value);
    }
    void AddSpecial(uint32_t kind); // tab, line break
    void AddAdvance(int32_t advance) {
        char *w = advances_.Room(1 + trace::kI32Chars);
        *w++ = ',';
        advances_.Commit(trace::WriteSigned(w, advance));
    }
    // Appends the run's line (without its newline) and forgets the run.
    void Print(std::string &out);

  private:
    size_t count_ = 0;       // characters and specials
    trace::Buffer text_;     // the quoted text so far, without its quotes
    trace::Buffer advances_; // ",a,b,..."
};

// Payload decoders for the trace sink's command table: append " field=..."
// and return true for a payload of the right size.
bool DecodeTextOrigin(std::string &out, uint32_t size, const uint8_t *p);
bool DecodeRotationBegin(std::string &out, uint32_t size, const uint8_t *p);

} // namespace emfhost
