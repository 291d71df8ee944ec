// The viewer: one top-level window per process showing one picture, driven by a pop-up
// menu, the mouse and a few keys. It keeps the decoded source and the display picture.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "image/image.h"
#include "platform/platform.h"
#include "viewer/animation.h"

struct Viewer {
    HWND window = nullptr;
    Image* source = nullptr;
    Image* display = nullptr;
    int32_t clientW = 0, clientH = 0;
    int32_t marginX = 0, marginY = 0;
    int32_t scrollX = 0, scrollY = 0;
    bool dragging = false;
    POINT last = {0, 0};
    bool painting = false, resizing = false;
    bool destroyed = false;
    HCURSOR cursors[4] = {};  // arrow, horizontal, vertical, four-way

    // Stepping through the folder: the picture reached last (also when it failed to load,
    // so that the next step passes it) and the folder's picture files as last read.
    std::string current;
    std::string listedFolder;
    std::vector<std::string> listing;
    int wheelRest = 0;
    // The zoom: 0 is 1:1. Out, the display picture is the source resampled to the zoomed
    // size; in, it stays the 1:1 picture and is drawn enlarged.
    int zoomStep = 0;
    std::string title;  // as the last load set it, before any zoom

    // A GIF of several images plays on: its file stays mapped, the canvas (once the
    // second frame is due) is the source, and a timer brings each frame.
    Animation* animation = nullptr;
    platform::FileView animationFile;
    bool canvasShown = false;  // the source is the canvas (not the first image as read)
    bool paused = false;
    uint32_t frameDelay = 0;  // of the frame on screen, in milliseconds; 0 once it has ended
};

constexpr UINT_PTR kAnimationTimer = 1;

extern const char kViewerClass[];

// Registers the class, creates the window, loads `file` (or asks with the Open dialog)
// and runs the message loop until the window closes. Returns at once when the first
// load fails or the dialog is cancelled.
int ViewerEntry(HINSTANCE instance, const char* file);

// Registers the class and creates an empty viewer window (tests use it in-process).
Viewer* CreateViewer(HINSTANCE instance);
Viewer* ViewerOf(HWND window);

// Spawn mode: `file` opens in a new instance, its name in double quotes; without a file
// the Open dialog (owned by `owner`) asks, and every chosen file opens in an instance of
// its own. No viewer is needed: the index uses it too.
bool SpawnRoutine(HWND owner, const char* file);
// Load mode: `file` is loaded into the viewer; without a file the Open dialog asks, the
// first chosen file loading here and every further one opening in an instance of its own.
bool LoadRoutine(Viewer* v, const char* file, bool progress);
// Every file dropped on `owner` opens in a new viewer process; the drop is released.
void HandleDrop(HWND owner, HDROP drop);
// Saves `picture` (the Save dialog asks without a name); shows the ImportError pair on failure.
bool SaveAsRoutine(Viewer* v, Image* picture, const char* name, int format);
// Puts `picture` in place of the display picture; the old one goes unless it is the source.
void ShowDisplayPicture(Viewer* v, Image* picture);
void RedrawViewer(Viewer* v);
// The pop-up menu as it would show now; the caller destroys it.
HMENU BuildViewerMenu(const Viewer* v);
// The size-change step: margins and the clamped scroll position from the client area.
void ViewerSizeStep(Viewer* v);
// Where a context menu opens: at the pointer (the message's screen point), or for the
// context-menu key (-1, -1) at the middle of the window's client area.
POINT ContextMenuPoint(HWND window, LPARAM lp);

// Part of loading: a picture file into the viewer (false on failure, which keeps the
// previous pictures and title), and the resampling of the source to the window.
bool LoadIntoViewer(Viewer* v, const char* file, bool progress);
bool SizeImageToWindow(Viewer* v, int32_t width, int32_t height);
// "Size window to image".
void SizeWindowToImage(Viewer* v);

// The next (+1) or previous (-1) picture of the current picture's folder, loaded as any
// other; false at either end, when the folder cannot be listed or the load fails.
bool StepThroughFolder(Viewer* v, int direction);
// The picture as shown: the display picture's size, enlarged while zoomed in.
int32_t ShownWidth(const Viewer* v);
int32_t ShownHeight(const Viewer* v);
// Zooms to `step` (clamped) keeping the picture's point under client point `at` in place.
void ZoomViewer(Viewer* v, int step, POINT at);
// Back to 1:1 in the title and the state; the caller puts the 1:1 picture in place.
void ResetZoom(Viewer* v);
// The title of the last load, with the zoom when it is not 1:1.
void SetViewerTitle(Viewer* v);

// After a load: plays `file` when it is a GIF of several images (the first, as read, is
// on screen already). Stopping releases the file and the timer; the picture stays.
void StartViewerAnimation(Viewer* v, const char* file);
void StopViewerAnimation(Viewer* v);
// The frame that is due (what the timer does); P pauses and resumes.
void NextAnimationFrame(Viewer* v);
void PauseViewerAnimation(Viewer* v);
