// Runs a command line in this console, its standard output into
// OUTPUT_FILE ("-": the console), waits for it, then writes what the
// console input holds to REPORT_FILE: the command's exit code, the number
// of records pending, and each key record's virtual key. Ctrl+C in the
// console reaches the command; this process only stays alive through it.
//
//     console_input_probe.exe REPORT_FILE OUTPUT_FILE COMMAND_LINE...
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

BOOL WINAPI stay(DWORD) { return TRUE; }

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc < 4)
        return 2;
    SetConsoleCtrlHandler(stay, TRUE);
    // The rest of the probe's own command line, as it was typed.
    std::wstring line = GetCommandLineW();
    const std::wstring after = std::wstring(L" ") + argv[1] + L" " + argv[2];
    const std::size_t at = line.find(after);
    if (at == std::wstring::npos)
        return 2;
    std::wstring command = line.substr(at + after.size() + 1);

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    if (std::wstring(argv[2]) != L"-") {
        SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
        startup.hStdOutput = CreateFileW(argv[2], GENERIC_WRITE, FILE_SHARE_READ, &inherited, CREATE_ALWAYS,
                                         FILE_ATTRIBUTE_NORMAL, nullptr);
        startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
        startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
        startup.dwFlags = STARTF_USESTDHANDLES;
    }
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process))
        return 3;
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);

    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    DWORD pending = 0;
    GetNumberOfConsoleInputEvents(input, &pending);
    std::vector<INPUT_RECORD> records(pending > 0 ? pending : 1);
    DWORD peeked = 0;
    if (pending > 0)
        PeekConsoleInputW(input, records.data(), pending, &peeked);
    FILE* report = _wfopen(argv[1], L"w");
    if (report == nullptr)
        return 4;
    std::fprintf(report, "exit %lu\npending %lu\n", code, pending);
    for (DWORD i = 0; i < peeked; ++i) {
        if (records[i].EventType == KEY_EVENT)
            std::fprintf(report, "key %u %s\n", records[i].Event.KeyEvent.wVirtualKeyCode,
                         records[i].Event.KeyEvent.bKeyDown ? "down" : "up");
        else
            std::fprintf(report, "event %u\n", records[i].EventType);
    }
    std::fclose(report);
    return 0;
}
