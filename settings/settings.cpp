#include "settings/settings.h"

#include <cstring>

SharedSettings* settings = nullptr;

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
};
const int kSettingCount = sizeof kSettingEntries / sizeof kSettingEntries[0];

void SetDefaultSettings(SharedSettings* s) {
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
    static SharedSettings local;
    SetDefaultSettings(&local);
    settings = &local;
}
