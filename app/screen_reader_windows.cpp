#include "app/screen_reader.h"

#include <QWidget>

#include <windows.h>
#include <oleauto.h>
#include <unknwn.h>

// UI Automation's notification event (Windows 10 version 1709 and later),
// looked up at run time so that older Windows still starts the program;
// there it is simply not raised. The event is raised on the window's own
// provider, as screen readers hear notifications of the foreground window.

namespace {

// NotificationKind and NotificationProcessing, as UIAutomationCore defines them.
constexpr int KIND_ITEM_ADDED = 0;
constexpr int KIND_ACTION_COMPLETED = 2;
constexpr int KIND_ACTION_ABORTED = 3;
constexpr int KIND_OTHER = 4;
constexpr int PROCESSING_IMPORTANT_ALL = 0;
constexpr int PROCESSING_ALL = 2;

using RaiseNotification = HRESULT(WINAPI *)(IUnknown *provider, int kind, int processing, BSTR text, BSTR activity);
using HostProviderFromHwnd = HRESULT(WINAPI *)(HWND window, IUnknown **provider);
using ClientsAreListening = BOOL(WINAPI *)();

template <typename Function>
Function look_up(HMODULE library, const char *name)
{
    // Through a plain function pointer, which a cast of FARPROC to any other function type must pass.
    return library ? reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(library, name))) : nullptr;
}

int kind_of(AnnouncementKind kind)
{
    switch (kind) {
    case AnnouncementKind::Line:
        return KIND_ITEM_ADDED;
    case AnnouncementKind::Invitation:
        return KIND_OTHER;
    case AnnouncementKind::Failure:
        return KIND_ACTION_ABORTED;
    case AnnouncementKind::Result:
        return KIND_ACTION_COMPLETED;
    }
    return KIND_OTHER;
}

} // namespace

struct ScreenReader::Platform
{
    // Looked up at the first announcement, and kept: the library is the
    // system's, loaded for the process's life.
    bool look_up_once()
    {
        if (!looked_up) {
            looked_up = true;
            const HMODULE library = LoadLibraryW(L"uiautomationcore.dll");
            raise = look_up<RaiseNotification>(library, "UiaRaiseNotificationEvent");
            host_provider = look_up<HostProviderFromHwnd>(library, "UiaHostProviderFromHwnd");
            clients_listening = look_up<ClientsAreListening>(library, "UiaClientsAreListening");
        }
        return raise && host_provider;
    }

    void announce(QWidget &source, const QString &text, AnnouncementKind kind)
    {
        if (!look_up_once() || (clients_listening && !clients_listening()))
            return;
        IUnknown *provider = nullptr;
        const HWND window = reinterpret_cast<HWND>(source.window()->winId());
        if (FAILED(host_provider(window, &provider)) || !provider)
            return;
        BSTR spoken = SysAllocStringLen(reinterpret_cast<const OLECHAR *>(text.utf16()), UINT(text.size()));
        BSTR activity = SysAllocString(kind == AnnouncementKind::Line ? L"Velandrix.Line" : L"Velandrix.Outcome");
        raise(provider, kind_of(kind), kind == AnnouncementKind::Line ? PROCESSING_ALL : PROCESSING_IMPORTANT_ALL,
              spoken, activity);
        SysFreeString(activity);
        SysFreeString(spoken);
        provider->Release();
    }

    bool looked_up = false;
    RaiseNotification raise = nullptr;
    HostProviderFromHwnd host_provider = nullptr;
    ClientsAreListening clients_listening = nullptr;
};

ScreenReader::ScreenReader() : platform(std::make_unique<Platform>()) {}

ScreenReader::~ScreenReader() = default;

void ScreenReader::announce(QWidget &source, const QString &text, AnnouncementKind kind)
{
    platform->announce(source, text, kind);
}
