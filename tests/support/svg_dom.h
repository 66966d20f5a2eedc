// Reading the renderer's SVG in tests: a small strict XML reader (elements,
// attributes, text, the five entities and character references), lookups
// with inheritance, SVG path data as numbers, and a driver that renders
// EMF bytes through the real module.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "emfhost/svg_render.h"

namespace emftest {

struct XmlNode {
    std::string name;
    std::map<std::string, std::string> attrs;
    std::vector<std::unique_ptr<XmlNode>> children;
    std::string text; // character data directly inside the element
    XmlNode *parent = nullptr;

    // The attribute, or null.
    const std::string *Attr(const std::string &key) const;
    // The attribute here or on the nearest ancestor that has it ("" if none).
    std::string Inherited(const std::string &key) const;
    // All descendants named `tag`, in document order.
    std::vector<const XmlNode *> All(const std::string &tag) const;
    // The descendant whose id is `id`, or null.
    const XmlNode *ById(const std::string &id) const;
    double Number(const std::string &key, double fallback = 0) const;
};

// Parses a whole document; false (with a message) unless it is well-formed.
bool ParseXml(const std::string &text, XmlNode *root, std::string *error);

// One command of SVG path data with its numbers (absolute commands only,
// which is what the renderer writes).
struct PathCommand {
    char op = 0;
    std::vector<double> args;
};
std::vector<PathCommand> ParsePathData(const std::string &d);
// All points named by the commands (pairs of numbers), in order.
struct XY {
    double x = 0, y = 0;
};
std::vector<XY> PathPoints(const std::string &d);

// A rendered fixture: the run, the document and its parse.
struct Rendered {
    emfhost::svg::RenderOutput out;
    XmlNode doc; // the root is a node without name; doc.children[0] is <svg>
    bool wellFormed = false;
    std::string parseError;
    const XmlNode &svg() const;
    // The drawn elements of one kind, outside <defs>.
    std::vector<const XmlNode *> Drawn(const std::string &tag) const;
    // The element that an url(#id) attribute value names, or null.
    const XmlNode *Ref(const std::string &urlValue) const;
};

Rendered RenderBytes(const std::vector<uint8_t> &bytes, bool trace = false);

} // namespace emftest
