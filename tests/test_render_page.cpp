// The picture-and-trace page of `emfhost render --html`, loaded in a real
// headless browser: the browser must lay out the inline picture with its
// drawn elements and the trace beside it.  Skips when no browser is
// installed.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "emf_builder.h"
#include "svg_dom.h"

namespace {

std::string FindBrowser() {
    for (const char *path : {"/usr/bin/chromium", "/usr/bin/chromium-browser"})
        if (access(path, X_OK) == 0) return path;
    return {};
}

// Runs the browser on `page` and returns the document as it stands after
// loading.
std::string DumpDom(const std::string &browser, const std::string &page, const std::string &dir) {
    std::string cmd = browser +
                      " --headless --disable-gpu --no-first-run --disable-background-networking"
                      " --disable-component-update --disable-sync --user-data-dir=" +
                      dir + "/profile";
    if (geteuid() == 0) cmd += " --no-sandbox";
    cmd += " --dump-dom file://" + page + " 2>/dev/null";
    std::string out;
    if (FILE *p = popen(cmd.c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0)
            out.append(buf, n);
        pclose(p);
    }
    return out;
}

TEST(RenderPage, BrowserShowsThePictureBesideItsTrace) {
    const std::string browser = FindBrowser();
    if (browser.empty()) GTEST_SKIP() << "no headless browser installed";

    emftest::EmfBuilder b;
    b.Begin(EMR_CREATEPEN).U32(1).U32(0).I32(3).I32(0).U32(0x0000FF);
    b.Record(EMR_SELECTOBJECT, {1});
    b.Record(EMR_CREATEBRUSHINDIRECT, {2, 0, 0x00FF00, 0});
    b.Record(EMR_SELECTOBJECT, {2});
    b.Begin(EMR_RECTANGLE).Rect(50, 50, 400, 300);
    b.Begin(EMR_ELLIPSE).Rect(100, 100, 300, 250);
    const emftest::Rendered r = emftest::RenderBytes(b.Finish(), /*trace=*/true);
    ASSERT_TRUE(r.wellFormed);
    ASSERT_FALSE(r.out.trace.empty());
    const std::string page = emfhost::svg::HtmlPage("fixture & <test>.emf", r.out);

    char dirTemplate[] = "/tmp/emf-page-XXXXXX";
    ASSERT_NE(mkdtemp(dirTemplate), nullptr);
    const std::string dir = dirTemplate;
    const std::string path = dir + "/page.html";
    std::ofstream(path) << page;
    const std::string dom = DumpDom(browser, path, dir);
    std::system(("rm -rf " + dir).c_str());
    ASSERT_FALSE(dom.empty()) << "the browser printed nothing";

    // data-rendered="elements=N lines=N width=N height=N", set on load.
    const size_t at = dom.find("data-rendered=\"");
    ASSERT_NE(at, std::string::npos) << dom.substr(0, 2000);
    unsigned long elements = 0, lines = 0, width = 0, height = 0;
    ASSERT_EQ(std::sscanf(dom.c_str() + at,
                          "data-rendered=\"elements=%lu lines=%lu width=%lu height=%lu", &elements,
                          &lines, &width, &height),
              4);
    const size_t traceLines = size_t(std::count(r.out.trace.begin(), r.out.trace.end(), '\n'));
    EXPECT_EQ(elements, 2u);      // the rectangle and the ellipse
    EXPECT_EQ(lines, traceLines); // every call of the trace
    EXPECT_GT(width, 100u);       // the picture is laid out
    EXPECT_GT(height, 100u);
    EXPECT_NE(dom.find("fixture &amp; &lt;test&gt;.emf"), std::string::npos); // escaped title
    EXPECT_NE(dom.find("GOP_RECTANGLE"), std::string::npos);
}

} // namespace
