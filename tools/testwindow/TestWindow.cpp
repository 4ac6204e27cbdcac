// TestWindow.exe — a target window for MirvaneFG.
//
//   TestWindow.exe [--seconds N] [--title TEXT] [--ready-file PATH]
//
// Opens a visible 640x480 top-level window titled "MirvaneFG Test Target" whose content moves at
// 30 frames per second (so that frame generation has something to interpolate), and exits with 0
// when it is closed or after N seconds (default 60), so that a forgotten instance cannot outlive
// the test that started it. --ready-file names a file created once the window is shown: the smoke
// test waits for it instead of guessing how long Wine takes to start a process.
#include <windows.h>
#include <shellapi.h>

#include <cwchar>
#include <string>

namespace {

constexpr UINT_PTR kQuitTimer = 1;
constexpr UINT_PTR kFrameTimer = 2;
constexpr UINT kFrameMs = 33;
constexpr int kBarWidth = 40;

struct Options {
    unsigned seconds = 60;
    std::wstring title = L"MirvaneFG Test Target";
    std::wstring readyFile;
};

int g_frame = 0;

// Returns false (after telling the user) when the command line is not understood.
bool ParseOptions(Options& options) {
    int argc = 0;
    LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (argv == nullptr) {
        return false;
    }
    bool ok = true;
    for (int i = 1; i < argc && ok; ++i) {
        const bool hasValue = i + 1 < argc;
        if (std::wcscmp(argv[i], L"--seconds") == 0 && hasValue) {
            wchar_t* end = nullptr;
            const unsigned long value = std::wcstoul(argv[++i], &end, 10);
            ok = *end == L'\0' && value > 0 && value <= 24ul * 3600;
            options.seconds = static_cast<unsigned>(value);
        } else if (std::wcscmp(argv[i], L"--title") == 0 && hasValue) {
            options.title = argv[++i];
        } else if (std::wcscmp(argv[i], L"--ready-file") == 0 && hasValue) {
            options.readyFile = argv[++i];
        } else {
            ok = false;
        }
    }
    LocalFree(argv);
    if (!ok) {
        MessageBoxW(nullptr, L"Usage: TestWindow.exe [--seconds N] [--title TEXT] [--ready-file PATH]",
                    L"TestWindow", MB_OK | MB_ICONERROR);
    }
    return ok;
}

void Paint(HWND hwnd) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    RECT client;
    GetClientRect(hwnd, &client);
    FillRect(dc, &client, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    const int span = client.right - client.left + kBarWidth;
    const int x = span > 0 ? (g_frame * 8) % span - kBarWidth : 0;
    RECT bar = {x, client.top, x + kBarWidth, client.bottom};
    FillRect(dc, &bar, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    EndPaint(hwnd, &ps);
}

LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_TIMER:
        if (wParam == kQuitTimer) {
            DestroyWindow(hwnd);
        } else {
            ++g_frame;
            InvalidateRect(hwnd, nullptr, FALSE);
        }
        return 0;
    case WM_PAINT:
        Paint(hwnd);
        return 0;
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    default:
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    Options options;
    if (!ParseOptions(options)) {
        return 2;
    }

    WNDCLASSEXW windowClass = {};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = WindowProc;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.lpszClassName = L"MirvaneFGTestWindow";
    if (RegisterClassExW(&windowClass) == 0) {
        return 1;
    }
    HWND hwnd = CreateWindowExW(0, windowClass.lpszClassName, options.title.c_str(),
                                WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT, 640, 480,
                                nullptr, nullptr, instance, nullptr);
    if (hwnd == nullptr) {
        return 1;
    }
    // Shown whatever the launcher asked for: a hidden window is no target.
    ShowWindow(hwnd, SW_SHOWNORMAL);
    UpdateWindow(hwnd);
    SetTimer(hwnd, kQuitTimer, options.seconds * 1000u, nullptr);
    SetTimer(hwnd, kFrameTimer, kFrameMs, nullptr);

    if (!options.readyFile.empty()) {
        HANDLE ready = CreateFileW(options.readyFile.c_str(), GENERIC_WRITE, 0, nullptr,
                                   CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (ready == INVALID_HANDLE_VALUE) {
            DestroyWindow(hwnd);
            return 1;
        }
        CloseHandle(ready);
    }

    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return 0;
}
