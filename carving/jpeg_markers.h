// The kinds of JPEG marker codes (the byte after FF), shared by the marker
// walk and the entropy-data check.
#pragma once

#include <cstdint>

// RST0-RST7: inside entropy-coded data, without a length.
inline bool IsRestartMarker(uint8_t code) { return code >= 0xD0 && code <= 0xD7; }

// Start-of-frame markers: C0-CF except DHT (C4), JPG (C8) and DAC (CC).
inline bool IsFrameMarker(uint8_t code) {
  return code >= 0xC0 && code <= 0xCF && code != 0xC4 && code != 0xC8 && code != 0xCC;
}

// Codes that may stand between segments and carry a 16-bit length.
inline bool IsSegmentMarker(uint8_t code) {
  return (code >= 0xC0 && code <= 0xCF) || (code >= 0xDA && code <= 0xDF) || code >= 0xE0;
}
