/*
 * Registers the program on its first start, repairs that registration on later ones, and takes it
 * away on request. InstallationCheck compares the version stored under the settings key with
 * kVersionNumber and so chooses between full installation, repair and leaving things alone.
 * Uninstall deletes the keys, undoes each file type through CleanType and can start a batch file
 * that outlives the process to delete the files. Both directions name a type key as the extension
 * plus "file", so a change to that naming must be made in both. The program path comes from the
 * settings record, which must hold it beforehand.
 */
#include "app/install_win32.h"

#include <cstdio>
#include <cstring>

#include "app/app_win32.h"
#include "app/registry_win32.h"
#include "error/import_error.h"
#include "import/import.h"
#include "platform/platform.h"
#include "settings/settings.h"

namespace {

const char kCaption[] = "Brantor - Installation";
const char kAppPaths[] = "Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\Brantor.EXE";
const char kUninstallKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Brantor";
const char kDirectoryVerb[] = "Directory\\shell\\Brantor index\\command";

bool PlatformVersion4() { return (GetVersion() & 0xFF) >= 4; }

// The commands this program registers name it in quotes, so that a folder with a space
// stays one argument: "P" "%1", "P" "%1\index.bti" and "P" -UNINSTALL. An earlier
// version wrote them with P bare; `quoted` false gives that old form.
void OpenCommand(char* out, size_t size, bool quoted) {
    // For the path C:\My Pics\B.EXE the quoted form is "C:\My Pics\B.EXE" "%1"; the doubled
    // percent sign prints one, and the shell replaces %1 with the file.
    std::snprintf(out, size, quoted ? "\"%s\" \"%%1\"" : "%s \"%%1\"", settings->szProgramPath);
}
void IndexCommand(char* out, size_t size, bool quoted) {
    std::snprintf(out, size, quoted ? "\"%s\" \"%%1\\index.bti\"" : "%s \"%%1\\index.bti\"", settings->szProgramPath);
}
void UninstallCommand(char* out, size_t size, bool quoted) {
    std::snprintf(out, size, quoted ? "\"%s\" -UNINSTALL" : "%s -UNINSTALL", settings->szProgramPath);
}

// Whether a registered path is this program's: letters in any case, quotes around it
// or not.
bool IsProgramPath(const char* registered) {
    size_t n = std::strlen(registered);
    if (n >= 2 && registered[0] == '"' && registered[n - 1] == '"') {
        char bare[516];
        std::snprintf(bare, sizeof bare, "%.*s", (int)(n - 2), registered + 1);
        return lstrcmpiA(bare, settings->szProgramPath) == 0;
    }
    return lstrcmpiA(registered, settings->szProgramPath) == 0;
}

// Reads the version as two hexadecimal numbers, the way Register writes them: 3.0 gives 3 x 256 +
// 0 = 768, which is 0x300. A missing key or value, or text of another shape, gives -1, which is
// below kVersionNumber and so counts as a first start.
int StoredVersion(HKEY key) {
    char text[32];
    if (!key || !RegReadValue(key, "VersionNumber", REG_SZ, text, sizeof text, 0)) return -1;
    unsigned major = 0, minor = 0;
    if (std::sscanf(text, "%X.%X", &major, &minor) != 2) return -1;
    return (int)(major * 256 + minor);
}

// Without the key the version is not stored, but the path and the uninstall entry are still
// written when v4 is set.
void Register(HKEY key, bool v4) {
    const char* path = settings->szProgramPath;
    if (key) {
        char version[16];
        std::snprintf(version, sizeof version, "%X.%X", kVersionNumber >> 8, kVersionNumber & 0xFF);
        RegWriteValue(key, "VersionNumber", REG_SZ, version, (DWORD)std::strlen(version) + 1);
    }
    if (!v4) return;
    RegWriteDefault(HKEY_LOCAL_MACHINE, kAppPaths, path);
    const char name[] = "Brantor v3.0";
    RegWriteSubkeyValue(HKEY_LOCAL_MACHINE, kUninstallKey, "DisplayName", REG_SZ, name, sizeof name);
    char uninstall[600];
    UninstallCommand(uninstall, sizeof uninstall, true);
    RegWriteSubkeyValue(HKEY_LOCAL_MACHINE, kUninstallKey, "UninstallString", REG_SZ, uninstall,
                        (DWORD)std::strlen(uninstall) + 1);
}

// Links an extension to a type key and that type to this program: jpg gives .jpg, jpgfile and
// jpgfile\shell\open\command. No to the first question writes nothing; No to the second leaves the
// extension already pointing at the type, with the type's command and icon untouched.
void Associate(const char* e, const char* description) {
    const char* path = settings->szProgramPath;
    char extKey[32], type[32], current[516], text[1200], sub[80];
    std::snprintf(extKey, sizeof extKey, ".%s", e);
    std::snprintf(type, sizeof type, "%sfile", e);
    if (RegReadDefault(HKEY_CLASSES_ROOT, extKey, current, sizeof current) && lstrcmpiA(current, type) != 0) {
        std::snprintf(text, sizeof text,
                      "File type '%s' is associated with '%s'.\n\nDo you want to associate it with Brantor instead?",
                      extKey, current);
        if (platform::Ask(kCaption, text, platform::kBoxYesNo) != platform::kAnswerYes) return;
    }
    RegWriteDefault(HKEY_CLASSES_ROOT, extKey, type);
    if (!RegReadDefault(HKEY_CLASSES_ROOT, type, current, sizeof current)) RegWriteDefault(HKEY_CLASSES_ROOT, type, description);

    std::snprintf(sub, sizeof sub, "%s\\shell\\open\\command", type);
    // The name is looked for anywhere in the command, so one that starts a Brantor in another
    // folder is replaced without asking.
    if (RegReadDefault(HKEY_CLASSES_ROOT, sub, current, sizeof current) && !FindTextNoCase(current, "Brantor")) {
        std::snprintf(text, sizeof text,
                      "File type '.%s' is currently opened with '%s'.\n\nDo you want to open it with Brantor instead?", e,
                      current);
        if (platform::Ask(kCaption, text, platform::kBoxYesNo) != platform::kAnswerYes) return;
    }
    char command[600];
    OpenCommand(command, sizeof command, true);
    RegWriteDefault(HKEY_CLASSES_ROOT, sub, command);
    std::snprintf(sub, sizeof sub, "%s\\shell\\open\\ddeexec", type);
    // A ddeexec key would make the shell hand over the file by a DDE conversation, so one left by
    // another program has to go.
    RegDeleteKeyTree(HKEY_CLASSES_ROOT, sub);
    std::snprintf(sub, sizeof sub, "%s\\DefaultIcon", type);
    char icon[600];
    // The shell counts the program's icons in their order: the third is IDI_PICTURE.
    std::snprintf(icon, sizeof icon, "%s,2", path);
    RegWriteDefault(HKEY_CLASSES_ROOT, sub, icon);
}

// The command in its old bare form, with this very path, becomes the quoted one; any
// other command, another copy's among them, stays as it is.
void RequoteDefault(const char* subkey, void (*form)(char*, size_t, bool)) {
    char current[600], old[600], quoted[600];
    form(old, sizeof old, false);
    if (!RegReadDefault(HKEY_CLASSES_ROOT, subkey, current, sizeof current) || lstrcmpiA(current, old) != 0) return;
    form(quoted, sizeof quoted, true);
    RegWriteDefault(HKEY_CLASSES_ROOT, subkey, quoted);
}

// A later start quotes the commands an earlier version wrote bare: from a folder with a
// space the shell would start the program with its own path split in two.
void RequoteOldCommands(bool v4) {
    if (v4) {
        for (int row = 0; row < kFormatCount; ++row) {
            const char *e, *d;
            FormatTableLookup(row, &e, &d);
            char sub[80];
            std::snprintf(sub, sizeof sub, "%sfile\\shell\\open\\command", e);
            RequoteDefault(sub, OpenCommand);
        }
        HKEY key;
        // Opened, not created, so that a missing uninstall entry stays missing.
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kUninstallKey, 0, KEY_ALL_ACCESS, &key) == ERROR_SUCCESS) {
            char current[600], old[600];
            UninstallCommand(old, sizeof old, false);
            if (RegReadValue(key, "UninstallString", REG_SZ, current, sizeof current, 0) && lstrcmpiA(current, old) == 0) {
                UninstallCommand(current, sizeof current, true);
                RegWriteValue(key, "UninstallString", REG_SZ, current, (DWORD)std::strlen(current) + 1);
            }
            RegCloseKey(key);
        }
    }
    RequoteDefault(kDirectoryVerb, IndexCommand);
}

}  // namespace

// The stored version decides between three cases. Lower or absent is a first start: welcome,
// registration, associations and directory verb. Equal is a later start: the registration is
// renewed if the path differs, and old commands are quoted. Higher means a newer version wrote the
// key, and nothing is changed.
void InstallationCheck(HKEY key) {
    const bool v4 = PlatformVersion4();
    const int stored = StoredVersion(key);
    const bool first = stored < kVersionNumber;
    const bool newer = stored > kVersionNumber;
    if (first) platform::Ask(kCaption, ". .. ... Welcome to Brantor v3.0! ... .. .", platform::kBoxOk | platform::kIconNone);
    bool needed = first;
    // A path that is missing or names another folder, as after the program was moved, calls for a
    // new registration even when the version matches.
    if (v4 && !newer) {
        char registered[516];
        if (!RegReadDefault(HKEY_LOCAL_MACHINE, kAppPaths, registered, sizeof registered) || !IsProgramPath(registered))
            needed = true;
    }
    if (needed && !newer) Register(key, v4);
    if (!first) {
        if (!newer) RequoteOldCommands(v4);
        return;
    }
    if (v4) {
        for (int row = 0; row < kFormatCount; ++row) {
            const char *e, *d;
            FormatTableLookup(row, &e, &d);
            Associate(e, d);
        }
    }
    char verb[600];
    IndexCommand(verb, sizeof verb, true);
    RegWriteDefault(HKEY_CLASSES_ROOT, kDirectoryVerb, verb);
}

namespace {

const char kUninstallCaption[] = "Uninstall - Brantor";

// The batch file that deletes its arguments one by one, retrying each until it is gone,
// and finally itself.
const char* const kBatchLines[17] = {
    "echo off", "set UAW=%0", "if \"%1\"==\"\" goto last", "if not exist %1 goto next", "echo Deleting %1 ...",
    "attrib -r -h -s %1", ":retry", "del %1", "if exist %1 goto retry", ":next", "shift",
    "%UAW% %1 %2 %3 %4 %5 %6 %7 %8 %9", ":last", "echo !", "echo ! Finished uninstalling Brantor!", "echo !",
    "del %UAW%"};
// Bare names, found in the working directory that StartRemoval gives the batch. Six fit within %1
// to %9, which the batch passes on to itself. BRANTOR.EXE cannot be deleted while it runs, so the
// retry loop lasts until this process has ended.
const char* const kProgramFiles[6] = {"FILE_ID.DIZ", "README.TXT", "BRANTOR.HLP", "BRANTOR.GID", "BRANTOR.EXE", "BRANTOR.JPG"};

bool KeyOpens(HKEY root, const char* subkey) {
    HKEY key;
    if (RegOpenKeyExA(root, subkey, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
}

// A value that cannot be read, or is longer than the buffer, counts as not ours.
bool DefaultMentionsUs(const char* subkey) {
    char value[1024];
    return RegReadDefault(HKEY_CLASSES_ROOT, subkey, value, sizeof value) && FindTextNoCase(value, "Brantor");
}

// Takes back what Associate wrote for one extension, working from the innermost keys outward. The
// shell key and the type key go only when no subkey is left in them: if jpgfile\shell\open\command
// names another program, that command stays, and with it jpgfile and .jpg.
void CleanType(const char* e) {
    char type[32], sub[96], extKey[32], value[516];
    std::snprintf(type, sizeof type, "%sfile", e);
    if (!KeyOpens(HKEY_CLASSES_ROOT, type)) return;
    std::snprintf(sub, sizeof sub, "%s\\DefaultIcon", type);
    if (DefaultMentionsUs(sub)) RegDeleteKeyTree(HKEY_CLASSES_ROOT, sub);
    std::snprintf(sub, sizeof sub, "%s\\shell", type);
    if (KeyOpens(HKEY_CLASSES_ROOT, sub)) {
        char command[96];
        std::snprintf(command, sizeof command, "%s\\shell\\open\\command", type);
        if (DefaultMentionsUs(command)) {
            RegDeleteKeyTree(HKEY_CLASSES_ROOT, command);
            std::snprintf(command, sizeof command, "%s\\shell\\open", type);
            // On Windows NT and its successors this call refuses a key that still has subkeys, so
            // open survives if another program added to it.
            RegDeleteKeyA(HKEY_CLASSES_ROOT, command);
        }
        if (RegHasNoSubkeys(HKEY_CLASSES_ROOT, sub)) RegDeleteKeyA(HKEY_CLASSES_ROOT, sub);
    }
    if (!RegHasNoSubkeys(HKEY_CLASSES_ROOT, type)) return;
    RegDeleteKeyTree(HKEY_CLASSES_ROOT, type);
    // The extension goes only if it still names this type; one since given to another type is left
    // alone.
    std::snprintf(extKey, sizeof extKey, ".%s", e);
    if (RegReadDefault(HKEY_CLASSES_ROOT, extKey, value, sizeof value) && lstrcmpiA(value, type) == 0)
        RegDeleteKeyTree(HKEY_CLASSES_ROOT, extKey);
}

// Writes the batch file into the program's directory and starts it with the six names.
bool StartRemoval() {
    char dir[516];
    // iProgramNamePos lies just after the last backslash, so dir ends with it and the batch name
    // can follow directly.
    std::snprintf(dir, sizeof dir, "%.*s", settings->iProgramNamePos, settings->szProgramPath);
    SetCurrentDirectoryA(dir);
    char batch[600];
    std::snprintf(batch, sizeof batch, "%suninbt.bat", dir);
    HANDLE f = CreateFileA(batch, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE) {
        SetImportError("Uninstall", "Couldn't create file");
        platform::ShowMessage(ImportErrorSource, ImportErrorMessage);
        return false;
    }
    for (const char* line : kBatchLines) {
        DWORD done = 0;
        WriteFile(f, line, (DWORD)std::strlen(line), &done, nullptr);
        WriteFile(f, "\r\n", 2, &done, nullptr);
    }
    // The file was opened without sharing, so the command interpreter could not read it while this
    // handle is open.
    CloseHandle(f);
    char command[1200];
    int n = std::snprintf(command, sizeof command, "\"%s\"", batch);
    for (const char* name : kProgramFiles) n += std::snprintf(command + n, sizeof command - n, " %s", name);
    STARTUPINFOA si;
    std::memset(&si, 0, sizeof si);
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESHOWWINDOW;
    si.wShowWindow = SW_SHOWNORMAL;
    PROCESS_INFORMATION pi;
    if (CreateProcessA(nullptr, command, nullptr, nullptr, FALSE, 0, nullptr, dir, &si, &pi)) {
        CloseHandle(pi.hProcess);
        CloseHandle(pi.hThread);
    }
    return true;
}

}  // namespace

// A return is always false: after a No to the first question, or when the batch file cannot be
// made, by which time the registry is already cleaned. Otherwise ExitProcess ends the program, so
// no App destructor runs here to create the settings key again and write the settings back.
bool Uninstall() {
    if (platform::Ask(kUninstallCaption, "Do you really want to uninstall Brantor?",
                      platform::kBoxYesNo | platform::kIconQuestion | platform::kDefaultSecond) != platform::kAnswerYes)
        return false;
    HCURSOR previous = SetCursor(LoadCursor(nullptr, IDC_WAIT));
    RegDeleteKeyTree(HKEY_CURRENT_USER, kSettingsKey);
    RegDeleteKeyTree(HKEY_LOCAL_MACHINE, kAppPaths);
    RegDeleteKeyTree(HKEY_LOCAL_MACHINE, kUninstallKey);
    for (int row = 0; row < kFormatCount; ++row) {
        const char *e, *d;
        FormatTableLookup(row, &e, &d);
        CleanType(e);
    }
    // This removes the command key alone; its parent, which was created along with it, is deleted
    // next.
    RegDeleteKeyTree(HKEY_CLASSES_ROOT, kDirectoryVerb);
    RegDeleteKeyA(HKEY_CLASSES_ROOT, "Directory\\shell\\Brantor index");
    SetCursor(previous);
    if (platform::Ask(kUninstallCaption, "Registry cleaned up for this user!\n\nRemove program files from disk?\n",
                      platform::kBoxYesNo | platform::kIconQuestion) == platform::kAnswerYes &&
        !StartRemoval())
        return false;
    ExitProcess(0);
}
