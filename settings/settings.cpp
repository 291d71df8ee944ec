/*
 * Describes the stored settings in one table of name, type, offset, size and default, and fills a
 * settings block from it. SetDefaultSettings walks the table and writes through the offsets, so a
 * setting's default is changed in its entry alone. UseDefaultSettings points the global at a block
 * of its own, which BackgroundBGR then reads.
 */
#include "settings/settings.h"

#include <cstring>

SharedSettings* settings = nullptr;

// Number entries are written as 4 bytes and flags as 1, so the fields behind them must have those
// sizes.
#define TEXT_(f) {#f, SettingType::Text, offsetof(SharedSettings, f), sizeof(SharedSettings::f), 0}
#define NUM_(n, f, d) {n, SettingType::Number, offsetof(SharedSettings, f), 4, d}
#define FLAG_(n, f, d) {n, SettingType::Flag, offsetof(SharedSettings, f), 1, d}

const SettingEntry kSettingEntries[] = {
    TEXT_(szLastImpDir),
    TEXT_(szLastExpDir),
    NUM_("iLastExpType", iLastExpType, 0),
    FLAG_("disp.bUseMaxColors", disp.bUseMaxColors, 0),
    FLAG_("disp.bDither", disp.bDither, 1),
    FLAG_("disp.bDither15", disp.bDither15, 0),
    FLAG_("disp.bFixedPalette", disp.bFixedPalette, 0),
    FLAG_("disp.bRunMaximized", disp.bRunMaximized, 0),
    FLAG_("disp.bTitleRes", disp.bTitleRes, 0),
    FLAG_("disp.bOpenInfo", disp.bOpenInfo, 1),
    FLAG_("disp.bAutoSize", disp.bAutoSize, 0),
    FLAG_("jpeg.bFastDCT", jpeg.bFastDCT, 0),
    FLAG_("jpeg.bFastUnsubsample", jpeg.bFastUnsubsample, 0),
    NUM_("stat.iOpen", stat.iOpen, 0),
    NUM_("stat.iSave", stat.iSave, 0),
    FLAG_("idx.bShowDirs", idx.bShowDirs, 0),
    FLAG_("idx.bShowOther", idx.bShowOther, 0),
    FLAG_("idx.bShowRes", idx.bShowRes, 1),
    FLAG_("idx.bShowSize", idx.bShowSize, 0),
    NUM_("idx.iIconX", idx.iIconX, 88),
    NUM_("idx.iIconY", idx.iIconY, 66),
    NUM_("idx.iIconSpacing", idx.iIconSpacing, 10),
    FLAG_("view.bAutoRotate", view.bAutoRotate, 1),
    NUM_("view.iBackground", view.iBackground, 0xFFFFFF),
};
const int kSettingCount = sizeof kSettingEntries / sizeof kSettingEntries[0];

void SetDefaultSettings(SharedSettings* s) {
    // Clearing first leaves texts empty and fields without an entry zero; the loop skips texts.
    std::memset(s, 0, sizeof *s);
    unsigned char* base = reinterpret_cast<unsigned char*>(s);
    for (int i = 0; i < kSettingCount; ++i) {
        const SettingEntry& e = kSettingEntries[i];
        if (e.type == SettingType::Number) {
            int32_t v = e.defaultValue;
            std::memcpy(base + e.offset, &v, 4);
        } else if (e.type == SettingType::Flag) {
            base[e.offset] = (unsigned char)e.defaultValue;
        }
    }
    s->iInstances = 1;
}

void UseDefaultSettings() {
    // Static, so the global pointer stays valid after the return; another call resets the same
    // block.
    static SharedSettings local;
    SetDefaultSettings(&local);
    settings = &local;
}

void BackgroundBGR(uint8_t bgr[3]) {
    // Without settings the background is white. The value is 0xRRGGBB, so 0xFF8000 gives the bytes
    // 00, 80, FF.
    uint32_t rgb = settings ? settings->view.iBackground : 0xFFFFFFu;
    bgr[0] = (uint8_t)rgb;
    bgr[1] = (uint8_t)(rgb >> 8);
    bgr[2] = (uint8_t)(rgb >> 16);
}
