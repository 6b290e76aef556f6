/* without_std_handles.exe STREAM PROGRAM [ARGUMENT...]: runs PROGRAM as a
 * Windows parent may start it, with no handle at all for standard input
 * (STREAM "in") or standard output ("out"); the other streams are this
 * program's own. Exits with PROGRAM's exit code (or 125 when it does not
 * start). The arguments are passed on as they came, each in quotes. */
#include <stdio.h>
#include <string.h>
#include <windows.h>

int main(int argc, char** argv) {
    if (argc < 3 || (strcmp(argv[1], "in") != 0 && strcmp(argv[1], "out") != 0)) {
        fprintf(stderr, "usage: without_std_handles in|out PROGRAM [ARGUMENT...]\n");
        return 125;
    }
    char line[32768] = "";
    size_t used = 0;
    for (int i = 2; i < argc; ++i) {
        const int wrote = snprintf(line + used, sizeof line - used, "%s\"%s\"", i > 2 ? " " : "", argv[i]);
        if (wrote < 0 || (size_t)wrote >= sizeof line - used) return 125;
        used += (size_t)wrote;
    }
    STARTUPINFOA start;
    ZeroMemory(&start, sizeof start);
    start.cb = sizeof start;
    start.dwFlags = STARTF_USESTDHANDLES;
    const int noInput = strcmp(argv[1], "in") == 0;
    start.hStdInput = noInput ? NULL : GetStdHandle(STD_INPUT_HANDLE);
    start.hStdOutput = noInput ? GetStdHandle(STD_OUTPUT_HANDLE) : NULL;
    start.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION process;
    if (!CreateProcessA(NULL, line, NULL, NULL, TRUE, 0, NULL, NULL, &start, &process)) return 125;
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 125;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return (int)code;
}
