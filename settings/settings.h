// The settings record shared by every running instance. Dotted registry names become
// nested records: settings->disp.bDither, settings->idx.iIconX.
#pragma once
#include <cstddef>
#include <cstdint>

struct SharedSettings {
    char szLastImpDir[516];
    char szLastExpDir[516];
    int32_t iLastExpType;
    struct Disp {
        uint8_t bUseMaxColors;
        uint8_t bFixedPalette;
        uint8_t bDither;
        uint8_t bDither15;
        uint8_t bRunMaximized;
        uint8_t bTitleRes;
        uint8_t bOpenInfo;
        uint8_t bAutoSize;
    } disp;
    struct Jpeg {
        uint8_t bFastDCT;
        uint8_t bFastUnsubsample;
    } jpeg;
    struct Stat {
        int32_t iOpen;
        int32_t iSave;
    } stat;
    struct Idx {
        uint8_t bShowDirs;
        uint8_t bShowOther;
        uint8_t bShowRes;
        uint8_t bShowSize;
        int32_t iIconX;
        int32_t iIconY;
        int32_t iIconSpacing;
    } idx;
    int32_t iInstances;
    uint32_t progressSlots[8];  // bit n of word n / 32: slot n taken
    uint32_t savedSysColors[20];
    int32_t iAllColorsCount;
    char szProgramPath[516];
    int32_t iProgramNamePos;  // positions, never addresses: each process maps the block elsewhere
    int32_t iProgramExtPos;
    char szHelpPath[516];
    // Options added after the first release, kept behind every older field.
    struct View {
        uint8_t bAutoRotate;   // turn pictures upright by their EXIF orientation
        uint32_t iBackground;  // 0xRRGGBB that transparency is composited over
    } view;
};

// Where every part of the program reads its options. Set once at start-up.
extern SharedSettings* settings;

// The colour transparent pixels are composited over, as blue, green, red: the setting,
// white without one.
void BackgroundBGR(uint8_t bgr[3]);

// Clears the record and puts in the built-in defaults (instance count 1).
void SetDefaultSettings(SharedSettings* s);
// Points `settings` at a record of this process holding the defaults (the CLI, the
// tests, the fuzzers and benchmarks; Brantor.exe until it has the shared block).
void UseDefaultSettings();

// The registry values, in the order they are written back.
enum class SettingType { Text, Number, Flag };
struct SettingEntry {
    const char* name;
    SettingType type;
    size_t offset;
    size_t size;
    int32_t defaultValue;
};
extern const SettingEntry kSettingEntries[];
extern const int kSettingCount;
