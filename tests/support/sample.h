// The bundled sample picture (tests/fixtures/sample.emf), built with the
// record builder.
#pragma once

#include <cstdint>
#include <vector>

namespace emftest {

std::vector<uint8_t> SampleEmf();

} // namespace emftest
