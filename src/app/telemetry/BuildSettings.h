#pragma once
// Settings fixed when the application is built (CMake cache variables LUMETRA_TELEMETRY_ENDPOINT,
// LUMETRA_UPDATE_FEED, LUMETRA_TERMS_URL, LUMETRA_PRIVACY_URL, LUMETRA_SUPPORT_EMAIL,
// LUMETRA_SUPPORT_URL, LUMETRA_BUILD_NUMBER), all empty by default, and the places of the files
// installed beside the application. Plain values, safe on any thread.
#include <QString>
#include <QUrl>

namespace lumetra::build {

QString appVersion();     // the project version, e.g. "0.1.0"
QUrl telemetryEndpoint(); // empty: usage data and crash reports stay on this computer
QUrl updateFeed();        // empty: updates come from the package manager
QString termsAddress();
QString privacyAddress();
// The support contact as built in, trimmed and not yet checked (the Support page drops an address
// that is not one): an e-mail address and the address of the support web page.
QString supportEmail();
QString supportAddress();
// The build's number: the setting, or what git described of the checkout; empty when neither.
QString buildNumber();
// The notices file of the libraries Lumetra uses: the installed copy, else the build tree's copy
// (in "resources/" of the build folder); empty when neither exists.
QString thirdPartyNoticesPath();
// The typing help page (what typing needs, how to pick an X11 session, what keycode mode is),
// found like the notices file; empty when it is missing.
QString typingHelpPath();
// Where the typing help page is: found as above, else where this build installs it.
QString typingHelpLocation();
// Where this build installs its desktop entry (com.lumetra.mac.desktop in the applications folder
// of the install prefix), whether or not it is there.
QString installedDesktopEntryPath();

} // namespace lumetra::build
