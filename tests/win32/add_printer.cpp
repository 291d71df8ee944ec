// add_printer.exe PPD OUTPUT: adds the test prefix's file printer, once. The PPD goes to
// the driver directory, the printer uses Wine's PostScript driver on LPT1:, and LPT1:
// writes to OUTPUT (a Unix path). Exits 0 when the printer is there (already or now).
#include <windows.h>

#include <winspool.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// The port is mapped before anything else, so a new output path takes effect even when the printer
// already exists. Only a missing printer leads on to the PPD copy, the driver registration and the
// new queue. AddDriver registers the driver under the same name that main puts into the printer
// record, which is how the queue finds it. A failed step returns false and main exits with 1,
// while a wrong argument count gives 2.
const char kPrinter[] = "Brantor Test Printer";
const char kDriver[] = "Wine PostScript Driver";

bool Fail(const char* what) {
    std::fprintf(stderr, "add_printer: %s failed (%lu)\n", what, GetLastError());
    return false;
}

bool MapPort(const char* output) {
    HKEY key;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Wine\\Printing\\Spooler", 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                        &key, nullptr) != ERROR_SUCCESS)
        return Fail("RegCreateKeyEx");
    // REG_SZ data counts its terminating zero: "/tmp/o" has 6 characters, so 7 bytes are stored.
    LONG r = RegSetValueExA(key, "LPT1:", 0, REG_SZ, (const BYTE*)output, (DWORD)std::strlen(output) + 1);
    RegCloseKey(key);
    return r == ERROR_SUCCESS || Fail("RegSetValueEx");
}

bool AddDriver(const char* ppd) {
    char dir[MAX_PATH];
    DWORD needed = 0;
    if (!GetPrinterDriverDirectoryA(nullptr, nullptr, 1, (BYTE*)dir, sizeof dir, &needed))
        return Fail("GetPrinterDriverDirectory");
    // C:\t\a.ppd gives a.ppd; a bare name has no backslash and is used whole.
    const char* base = std::strrchr(ppd, '\\');
    std::string target = std::string(dir) + "\\" + (base ? base + 1 : ppd);
    if (!CopyFileA(ppd, target.c_str(), FALSE)) return Fail("CopyFile of the PPD");
    char system[MAX_PATH];
    GetSystemDirectoryA(system, sizeof system);
    std::string wineps = std::string(system) + "\\wineps.drv";
    DRIVER_INFO_3A di = {};
    di.cVersion = 3;
    di.pName = const_cast<char*>(kDriver);
    di.pDriverPath = const_cast<char*>(wineps.c_str());
    di.pDataFile = const_cast<char*>(target.c_str());
    // One file serves as driver and configuration module. The record only borrows these pointers,
    // so both strings must live until the call below returns.
    di.pConfigFile = const_cast<char*>(wineps.c_str());
    di.pDefaultDataType = const_cast<char*>("RAW");
    return AddPrinterDriverExA(nullptr, 3, (BYTE*)&di, APD_COPY_NEW_FILES) || Fail("AddPrinterDriverEx");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    if (!MapPort(argv[2])) return 1;
    HANDLE h = nullptr;
    // Opening is just the test for existence, so the handle is closed at once.
    if (OpenPrinterA(const_cast<char*>(kPrinter), &h, nullptr)) {
        ClosePrinter(h);
        return SetDefaultPrinterA(kPrinter) ? 0 : 1;
    }
    if (!AddDriver(argv[1])) return 1;
    PRINTER_INFO_2A pi = {};
    pi.pPrinterName = const_cast<char*>(kPrinter);
    pi.pPortName = const_cast<char*>("LPT1:");
    pi.pDriverName = const_cast<char*>(kDriver);
    pi.pPrintProcessor = const_cast<char*>("WinPrint");
    pi.pDatatype = const_cast<char*>("RAW");
    pi.Attributes = PRINTER_ATTRIBUTE_LOCAL;
    h = AddPrinterA(nullptr, 2, (BYTE*)&pi);
    if (!h) return Fail("AddPrinter"), 1;
    ClosePrinter(h);
    return SetDefaultPrinterA(kPrinter) ? 0 : (Fail("SetDefaultPrinter"), 1);
}
