// Per-stream state of the images subsystem (outside the snapshot).
#pragma once

#include <cstdint>

namespace emf {

struct ImagesStreamState {
    void *reserved; // placeholder until the image records land
};

} // namespace emf
