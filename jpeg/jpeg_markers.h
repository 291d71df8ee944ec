// The marker codes of a JPEG stream: the byte after an FF.
#pragma once

enum JpegMarker : int {
    kMarkerTEM = 0x01,
    kMarkerSOF0 = 0xC0,  // baseline
    kMarkerSOF1 = 0xC1,  // extended sequential
    kMarkerSOF2 = 0xC2,  // progressive
    kMarkerSOF3 = 0xC3,  // lossless
    kMarkerDHT = 0xC4,
    kMarkerSOF5 = 0xC5,  // differential sequential
    kMarkerSOF9 = 0xC9,  // arithmetic sequential
    kMarkerSOF10 = 0xCA,  // arithmetic progressive
    kMarkerSOF11 = 0xCB,  // arithmetic lossless
    kMarkerDAC = 0xCC,
    kMarkerSOF13 = 0xCD,  // arithmetic differential sequential
    kMarkerSOF15 = 0xCF,  // arithmetic differential lossless
    kMarkerRST0 = 0xD0,
    kMarkerRST7 = 0xD7,
    kMarkerSOI = 0xD8,
    kMarkerEOI = 0xD9,
    kMarkerSOS = 0xDA,
    kMarkerDQT = 0xDB,
    kMarkerDNL = 0xDC,
    kMarkerDRI = 0xDD,
    kMarkerAPP0 = 0xE0,
    kMarkerAPP1 = 0xE1,
    kMarkerAPP14 = 0xEE,
    kMarkerAPP15 = 0xEF,
    kMarkerCOM = 0xFE,
};

// The frame markers: C0 to CF but for DHT (C4) and DAC (CC).
constexpr bool IsFrameMarker(int m) {
    return (m >= kMarkerSOF0 && m <= kMarkerSOF3) || (m >= kMarkerSOF5 && m <= kMarkerSOF11) ||
           (m >= kMarkerSOF13 && m <= kMarkerSOF15);
}
constexpr bool IsRestartMarker(int m) { return m >= kMarkerRST0 && m <= kMarkerRST7; }
constexpr bool IsAppMarker(int m) { return m >= kMarkerAPP0 && m <= kMarkerAPP15; }
