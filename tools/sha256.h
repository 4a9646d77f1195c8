// SHA-256 of a byte string, as lower-case hex: names a converter input in the banner of the tables it made.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace fxtool {

std::string Sha256Hex(const std::vector<uint8_t>& data);

}  // namespace fxtool
