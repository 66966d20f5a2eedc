// The test-side SVG reader.
#include "svg_dom.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "emfhost/char_decoder.h"
#include "recording.h"

namespace emftest {

const std::string *XmlNode::Attr(const std::string &key) const {
    auto it = attrs.find(key);
    return it == attrs.end() ? nullptr : &it->second;
}

// An attribute that is present but empty ends the search too, so an empty result does not tell
// "set to nothing" from "not set".
std::string XmlNode::Inherited(const std::string &key) const {
    for (const XmlNode *n = this; n != nullptr; n = n->parent)
        if (const std::string *v = n->Attr(key)) return *v;
    return {};
}

namespace {

void Collect(const XmlNode &n, const std::string &tag, std::vector<const XmlNode *> &out) {
    for (const auto &c : n.children) {
        // Adding the child before going into it gives document order. The starting node itself is
        // never added.
        if (c->name == tag) out.push_back(c.get());
        Collect(*c, tag, out);
    }
}

// Depth first, so with duplicate ids the first in document order wins. The starting node's own id
// is not looked at.
const XmlNode *FindId(const XmlNode &n, const std::string &id) {
    for (const auto &c : n.children) {
        if (const std::string *v = c->Attr("id"); v != nullptr && *v == id) return c.get();
        if (const XmlNode *f = FindId(*c, id)) return f;
    }
    return nullptr;
}

bool IsNameChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == ':' || c == '-' || c == '_' ||
           c == '.';
}

// A recursive-descent reader with one cursor, i_, that each step moves forward. A step that fails
// records a message and returns false, and its callers return at once. Comments, CDATA sections
// and DOCTYPE are refused, because '!' cannot start a name. The text and the error string are held
// by reference and pointer, so both must outlive the parser.
class Parser {
  public:
    Parser(const std::string &t, std::string *error) : t_(t), error_(error) {}

    bool Document(XmlNode *root) {
        Space();
        if (t_.compare(i_, 5, "<?xml") == 0) {
            const size_t end = t_.find("?>", i_);
            if (end == std::string::npos) return Fail("unterminated declaration");
            i_ = end + 2;
        }
        Space();
        if (!Element(root)) return false;
        Space();
        if (i_ != t_.size()) return Fail("content after the root element");
        return true;
    }

  private:
    bool Fail(const std::string &why) {
        // Only the first message is kept, which is why ParseXml clears the string before it
        // starts.
        if (error_->empty()) *error_ = why + " at offset " + std::to_string(i_);
        return false;
    }
    void Space() {
        while (i_ < t_.size() && std::isspace(static_cast<unsigned char>(t_[i_])))
            ++i_;
    }
    bool Name(std::string *out) {
        const size_t start = i_;
        while (i_ < t_.size() && IsNameChar(t_[i_]))
            ++i_;
        if (i_ == start) return Fail("name expected");
        *out = t_.substr(start, i_ - start);
        return true;
    }
    // Decodes character data up to `stop`; '<' never appears in it.
    bool Chars(char stop, std::string *out) {
        // Running out of text is not a failure here: the loop just ends, and the caller checks the
        // cursor to tell the stop character from the end of the input.
        while (i_ < t_.size() && t_[i_] != stop) {
            const char c = t_[i_];
            // Element text is read with '<' as the stop character, so this can only trigger inside
            // an attribute value.
            if (c == '<') return Fail("'<' in character data");
            if (c != '&') {
                *out += c;
                ++i_;
                continue;
            }
            const size_t semi = t_.find(';', i_);
            // The longest useful reference, &#x10FFFF;, has its semicolon 9 characters after the
            // ampersand. The limit keeps a stray ampersand from pairing with a semicolon far away.
            if (semi == std::string::npos || semi - i_ > 10) return Fail("bad entity");
            const std::string ent = t_.substr(i_ + 1, semi - i_ - 1);
            if (ent == "amp")
                *out += '&';
            else if (ent == "lt")
                *out += '<';
            else if (ent == "gt")
                *out += '>';
            else if (ent == "quot")
                *out += '"';
            else if (ent == "apos")
                *out += '\'';
            else if (ent.size() > 1 && ent[0] == '#') {
                const bool hex = ent[1] == 'x';
                char *end = nullptr;
                const unsigned long v =
                    std::strtoul(ent.c_str() + (hex ? 2 : 1), &end, hex ? 16 : 10);
                // Leftover characters, as in "#12z", stop strtoul early and leave *end non-zero. A
                // reference without digits, such as "#x", reads as 0 and is refused by the same
                // test.
                if (*end != '\0' || v == 0 || v > 0x10FFFF) return Fail("bad character reference");
                emfhost::AppendUtf8(*out, uint32_t(v));
            } else {
                return Fail("unknown entity &" + ent + ";");
            }
            i_ = semi + 1;
        }
        return true;
    }
    bool Element(XmlNode *parent) {
        if (i_ >= t_.size() || t_[i_] != '<') return Fail("'<' expected");
        ++i_;
        auto node = std::make_unique<XmlNode>();
        if (!Name(&node->name)) return false;
        for (;;) {
            // Remembering the cursor shows whether any space was skipped. In a="1"b="2" the second
            // pass finds none before b and fails, while a '/' or '>' may follow directly.
            const size_t before = i_;
            Space();
            if (i_ >= t_.size()) return Fail("unterminated start tag");
            if (t_[i_] == '/' || t_[i_] == '>') break;
            if (i_ == before) return Fail("space expected between attributes");
            std::string key, value;
            if (!Name(&key)) return false;
            Space();
            if (i_ >= t_.size() || t_[i_] != '=') return Fail("'=' expected");
            ++i_;
            Space();
            if (i_ >= t_.size() || (t_[i_] != '"' && t_[i_] != '\'')) return Fail("quote expected");
            // The value ends at the same kind of quote that opened it, so the other kind may
            // appear inside.
            const char q = t_[i_++];
            if (!Chars(q, &value)) return false;
            if (i_ >= t_.size()) return Fail("unterminated attribute");
            ++i_;
            // emplace does not replace an existing key, so its false result reveals the repeat.
            if (!node->attrs.emplace(key, value).second) return Fail("repeated attribute " + key);
        }
        if (t_[i_] == '/') {
            if (t_.compare(i_, 2, "/>") != 0) return Fail("'/>' expected");
            i_ += 2;
        } else {
            ++i_;
            for (;;) {
                // Text before, between and after child elements is appended to one string:
                // <x>a<b/>c</x> gives "ac" for x, and the place of b within it is lost.
                if (!Chars('<', &node->text)) return false;
                if (i_ >= t_.size()) return Fail("unterminated element " + node->name);
                if (t_.compare(i_, 2, "</") == 0) {
                    i_ += 2;
                    std::string end;
                    if (!Name(&end)) return false;
                    if (end != node->name)
                        return Fail("</" + end + "> closes <" + node->name + ">");
                    Space();
                    if (i_ >= t_.size() || t_[i_] != '>') return Fail("'>' expected");
                    ++i_;
                    break;
                }
                if (!Element(node.get())) return false;
            }
        }
        // A node joins its parent only when its end tag has been read, so a failed parse leaves no
        // half-read element in the tree. Children can already point to this node, because moving
        // the unique_ptr does not move the node itself.
        node->parent = parent;
        parent->children.push_back(std::move(node));
        return true;
    }

    const std::string &t_;
    std::string *error_;
    size_t i_ = 0;
};

} // namespace

std::vector<const XmlNode *> XmlNode::All(const std::string &tag) const {
    std::vector<const XmlNode *> out;
    Collect(*this, tag, out);
    return out;
}

const XmlNode *XmlNode::ById(const std::string &id) const { return FindId(*this, id); }

double XmlNode::Number(const std::string &key, double fallback) const {
    const std::string *v = Attr(key);
    // The fallback stands only for a missing attribute. strtod reads the leading number and
    // ignores the rest, so "12px" gives 12 and a value that is no number gives 0.
    return v == nullptr ? fallback : std::strtod(v->c_str(), nullptr);
}

// Earlier children of the root are dropped first, so a node can be used again. On success it has
// exactly one child, the document element, whose parent is *root.
bool ParseXml(const std::string &text, XmlNode *root, std::string *error) {
    error->clear();
    root->children.clear();
    Parser p(text, error);
    return p.Document(root);
}

// Works in two passes: the first gathers the numbers after each letter, the second splits repeated
// sets. "M0 0 10 0 10 10" is first one M with six numbers and then M 0 0, L 10 0, L 10 10.
std::vector<PathCommand> ParsePathData(const std::string &d) {
    std::vector<PathCommand> out;
    const char *p = d.c_str();
    while (*p != '\0') {
        if (std::isspace(static_cast<unsigned char>(*p)) || *p == ',') {
            ++p;
            continue;
        }
        if (std::isalpha(static_cast<unsigned char>(*p))) {
            out.push_back({*p, {}});
            ++p;
            continue;
        }
        char *end = nullptr;
        // strtod also finds where a number ends when no separator follows: "1-2" gives 1 and then
        // -2.
        const double v = std::strtod(p, &end);
        // A number before the first letter, or a character that starts no number, fails the test
        // and returns the commands read so far, unsplit.
        if (end == p || out.empty()) {
            ADD_FAILURE() << "bad path data: " << d;
            return out;
        }
        out.back().args.push_back(v);
        p = end;
    }
    // Coordinates beyond a command's own repeat it (after a move, as
    // line-tos): one command each, as if every letter were written.
    std::vector<PathCommand> split;
    for (PathCommand &c : out) {
        // Letters other than C, M and L get 0 and pass through with all their numbers.
        const size_t n = c.op == 'C' ? 6 : c.op == 'M' || c.op == 'L' ? 2 : 0;
        if (n == 0 || c.args.size() <= n) {
            split.push_back(std::move(c));
            continue;
        }
        if (c.args.size() % n != 0) ADD_FAILURE() << "bad path data: " << d;
        for (size_t i = 0; i < c.args.size(); i += n) {
            const char op = i != 0 && c.op == 'M' ? 'L' : c.op;
            // The end is capped at the number of arguments, so an incomplete last set becomes a
            // shorter command instead of reading past the vector.
            split.push_back({op, std::vector<double>(
                                     c.args.begin() + ptrdiff_t(i),
                                     c.args.begin() + ptrdiff_t(std::min(i + n, c.args.size())))});
        }
    }
    return split;
}

// Control points of curves count as points: "M0 0C1 2 3 4 5 6" gives (0,0), (1,2), (3,4) and
// (5,6). An odd number at the end of a command is dropped.
std::vector<XY> PathPoints(const std::string &d) {
    std::vector<XY> pts;
    for (const PathCommand &c : ParsePathData(d))
        for (size_t i = 0; i + 1 < c.args.size(); i += 2)
            pts.push_back({c.args[i], c.args[i + 1]});
    return pts;
}

const XmlNode &Rendered::svg() const {
    // Without a parsed document, lookups run on this empty node and find nothing. It is static so
    // that the returned reference stays valid.
    static const XmlNode kEmpty;
    return doc.children.empty() ? kEmpty : *doc.children[0];
}

std::vector<const XmlNode *> Rendered::Drawn(const std::string &tag) const {
    std::vector<const XmlNode *> out;
    for (const XmlNode *n : svg().All(tag)) {
        bool inDefs = false;
        // All ancestors are checked, not just the parent, so a shape inside a clip path inside
        // <defs> is left out as well.
        for (const XmlNode *p = n->parent; p != nullptr; p = p->parent)
            inDefs |= p->name == "defs";
        if (!inDefs) out.push_back(n);
    }
    return out;
}

const XmlNode *Rendered::Ref(const std::string &url) const {
    // An empty string already fails the prefix test, so back() is never called on one. For
    // "url(#p1)" the length is 8, and substr(5, 2) gives "p1".
    if (url.compare(0, 5, "url(#") != 0 || url.back() != ')') return nullptr;
    return svg().ById(url.substr(5, url.size() - 6));
}

Rendered RenderBytes(const std::vector<uint8_t> &bytes, bool trace) {
    Rendered r;
    const emfhost::Module *module = TheModule();
    if (module == nullptr) return r;
    auto file = emfhost::MemoryFile(bytes);
    emfhost::svg::RenderOptions options;
    options.trace = trace;
    r.out = emfhost::svg::RenderFile(*module, *file, options);
    r.wellFormed = ParseXml(r.out.svg, &r.doc, &r.parseError);
    // The parse is expected to succeed whatever the run's outcome, so fixtures with damaged input
    // must still give well-formed SVG. The outcome itself is left in r.out for the test to check.
    EXPECT_TRUE(r.wellFormed) << r.parseError;
    return r;
}

} // namespace emftest
