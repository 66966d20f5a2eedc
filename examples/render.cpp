// render.cpp - an Enhanced Metafile held in memory, rendered with the C++
// wrapper of libemfhost: its size, then the picture as SVG (or PNG, PDF).
//
//   render picture.emf picture.svg [svg|png|pdf]
//
// Build: c++ -std=c++17 render.cpp $(pkg-config --cflags --libs emfhost) -o render
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include <emfhost/emfhost.hpp>

int main(int argc, char **argv) {
    if (argc < 3) {
        std::cerr << "usage: " << argv[0] << " IN.emf OUT [svg|png|pdf]\n";
        return 1;
    }
    const std::string kind = argc > 3 ? argv[3] : "svg";
    const emfhost::Format format = kind == "png"   ? emfhost::Format::Png
                                   : kind == "pdf" ? emfhost::Format::Pdf
                                                   : emfhost::Format::Svg;
    std::ifstream in(argv[1], std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
    try {
        const emfhost::Document doc = emfhost::Document::FromMemory(bytes.data(), bytes.size());
        const emfhost_info info = doc.Info();
        std::cout << argv[1] << ": " << info.frame[2] - info.frame[0] << "x"
                  << info.frame[3] - info.frame[1] << " at " << info.dpi_x << " dpi, "
                  << info.records << " records\n";
        const std::string picture = doc.RenderText(format, emfhost::Options().Dpi(150));
        std::ofstream(argv[2], std::ios::binary) << picture;
    } catch (const emfhost::Error &e) {
        std::cerr << argv[1] << ": " << e.what() << "\n";
        if (e.status() == EMFHOST_ERR_ABORTED) { // keep what was drawn
            std::ofstream(argv[2], std::ios::binary) << e.output();
            return 4;
        }
        return 2;
    }
    return 0;
}
