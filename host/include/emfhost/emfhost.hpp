// emfhost.hpp - header-only C++ wrapper of libemfhost (emfhost.h).
//
//   emfhost::Document doc = emfhost::Document::Open("picture.emf");
//   std::string svg = doc.RenderText(emfhost::Format::Svg);
//   doc.RenderTo("picture.png", emfhost::Format::Png, emfhost::Options().Width(800));
//
// A Document closes itself; failures throw emfhost::Error, which carries the
// status and, for a damaged file, the abort code and the record.  Rendering
// an aborted document throws as well; Error::output() then holds what was
// drawn before the damaged record.  Links with -lemfhost (pkg-config emfhost,
// or the CMake target emffilter::emfhost).
#ifndef EMFHOST_EMFHOST_HPP
#define EMFHOST_EMFHOST_HPP

#include <emfhost/emfhost.h>

#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

namespace emfhost {

enum class Format {
    Svg = EMFHOST_SVG,
    Png = EMFHOST_PNG,
    Pdf = EMFHOST_PDF,
    Trace = EMFHOST_TRACE
};

class Error : public std::runtime_error {
  public:
    explicit Error(const emfhost_error &e, std::string output = {})
        : std::runtime_error(e.message[0] != '\0' ? e.message : emfhost_status_text(e.status)),
          error_(e), output_(std::move(output)) {}
    emfhost_status status() const noexcept { return error_.status; }
    uint32_t abortCode() const noexcept { return error_.abort_code; }
    uint32_t recordOffset() const noexcept { return error_.record_offset; }
    uint32_t recordType() const noexcept { return error_.record_type; }
    // After EMFHOST_ERR_ABORTED: the output drawn before the damaged record.
    const std::string &output() const noexcept { return output_; }

  private:
    emfhost_error error_;
    std::string output_;
};

// Render options, set by name: Options().Width(800).Background(0xFFFFFF).
class Options {
  public:
    Options() { emfhost_options_init(&o_); }
    Options &Width(uint32_t v) { return o_.width = v, *this; }
    Options &Height(uint32_t v) { return o_.height = v, *this; }
    Options &Dpi(uint32_t v) { return o_.dpi = v, *this; }
    Options &Background(uint32_t rgb) { return o_.has_background = 1, o_.background = rgb, *this; }
    Options &BufferKb(uint32_t v) { return o_.buffer_kb = v, *this; }
    const emfhost_options *get() const noexcept { return &o_; }

  private:
    emfhost_options o_;
};

class Document {
  public:
    static Document Open(const std::string &path) {
        emfhost_doc *d = nullptr;
        emfhost_error e;
        if (emfhost_open_file(path.c_str(), &d, &e) != EMFHOST_OK) throw Error(e);
        return Document(d);
    }
    // The bytes are copied.
    static Document FromMemory(const void *data, size_t size) {
        emfhost_doc *d = nullptr;
        emfhost_error e;
        if (emfhost_open_memory(data, size, 0, &d, &e) != EMFHOST_OK) throw Error(e);
        return Document(d);
    }

    Document(Document &&) noexcept = default;
    Document &operator=(Document &&) noexcept = default;

    // The output in memory (bytes of the SVG, PNG or PDF file, or the trace).
    std::string RenderText(Format format, const Options &options = Options()) const {
        void *data = nullptr;
        size_t size = 0;
        emfhost_error e;
        const emfhost_status s = emfhost_render_alloc(
            doc_.get(), static_cast<emfhost_format>(format), options.get(), &data, &size, &e);
        std::unique_ptr<void, void (*)(void *)> owned(data, emfhost_free);
        std::string out(static_cast<const char *>(data != nullptr ? data : ""), size);
        if (s != EMFHOST_OK) throw Error(e, std::move(out));
        return out;
    }
    std::string Trace(const Options &options = Options()) const {
        return RenderText(Format::Trace, options);
    }
    // The output written to the file at path.
    void RenderTo(const std::string &path, Format format,
                  const Options &options = Options()) const {
        emfhost_error e;
        if (emfhost_render_file(doc_.get(), static_cast<emfhost_format>(format), options.get(),
                                path.c_str(), &e) != EMFHOST_OK)
            throw Error(e);
    }
    emfhost_info Info() const {
        emfhost_info info;
        emfhost_error e;
        if (emfhost_get_info(doc_.get(), &info, sizeof info, &e) != EMFHOST_OK) throw Error(e);
        return info;
    }
    emfhost_doc *get() const noexcept { return doc_.get(); }

  private:
    explicit Document(emfhost_doc *d) : doc_(d, emfhost_close) {}
    std::unique_ptr<emfhost_doc, void (*)(emfhost_doc *)> doc_;
};

inline std::string Version() { return emfhost_version(); }

} // namespace emfhost

#endif // EMFHOST_EMFHOST_HPP
