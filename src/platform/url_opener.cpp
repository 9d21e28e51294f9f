// SPDX-License-Identifier: GPL-3.0-or-later
#include "url_opener.h"

#include <QDesktopServices>
#include <QQmlEngine>

namespace {

// The pages the program links to; a link elsewhere is a mistake, not something to open.
const QStringList KnownHosts = {
    QStringLiteral("quillwave.app"), QStringLiteral("github.com"),     QStringLiteral("www.qt.io"),
    QStringLiteral("code.qt.io"),    QStringLiteral("www.sqlite.org"), QStringLiteral("poppler.freedesktop.org"),
    QStringLiteral("libzip.org"),    QStringLiteral("mpv.io"),         QStringLiteral("espeak-ng.github.io"),
};

bool openInBrowser(const QUrl &url)
{
    return QDesktopServices::openUrl(url);
}

// The function-local static is built on first use and returned by reference, so setLauncher()
// writes the very object that open() reads. It starts empty.
UrlOpener::Launcher &launcherOverride()
{
    static UrlOpener::Launcher launcher;
    return launcher;
}

} // namespace

UrlOpener *UrlOpener::instance()
{
    // Allocated on the first call and not deleted here, so pointers handed to the QML engine stay
    // valid.
    static UrlOpener *opener = new UrlOpener;
    return opener;
}

UrlOpener *UrlOpener::create(QQmlEngine *, QJSEngine *)
{
    UrlOpener *opener = instance();
    // The engine must not delete the program-wide instance.
    QQmlEngine::setObjectOwnership(opener, QQmlEngine::CppOwnership);
    return opener;
}

void UrlOpener::setLauncher(Launcher launcher)
{
    launcherOverride() = std::move(launcher);
}

bool UrlOpener::isAllowed(const QUrl &url)
{
    // QUrl reports port -1 when the address names none, so no port and an explicit 443 pass while
    // 8443 is refused. Hosts must match whole: a subdomain of a listed host fails.
    return url.isValid() && url.scheme() == QLatin1String("https") && url.userInfo().isEmpty()
        && (url.port() == -1 || url.port() == 443) && KnownHosts.contains(url.host());
}

bool UrlOpener::open(const QString &address)
{
    // Strict parsing leaves a malformed address invalid instead of repairing it, and isAllowed()
    // then refuses it.
    const QUrl url(address, QUrl::StrictMode);
    if (!isAllowed(url))
        return false;
    const Launcher &launcher = launcherOverride();
    return launcher ? launcher(url) : openInBrowser(url);
}
