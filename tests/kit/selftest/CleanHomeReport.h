/*
 * Supplies one expected report to both the formatting tests, which pass real rectangles, and the
 * tests that run the application, which pass a placeholder and match it by pattern. A change of
 * wording in the report therefore needs to be made here once.
 */
#pragma once

// The self-test's report for a clean home under a window manager with a tray host, the sign-in kept
// in memory: every line as it should read. `trayRect` and `editorRect` stand where a place on the
// screen goes.

#include <QString>
#include <QStringList>

namespace lumenframe::test {

// The order is part of the contract, because callers pick lines by index. Entries 0 to 9 describe
// the application and 10 to 13 the editor: the editor test takes mid(10), and the run tests
// replace entries 2, 3 and 9 for their special cases. Inserting a line means adjusting those
// numbers. Menu titles without a key, such as "Record Microphone ", end in a blank that belongs to
// the format.
inline QStringList cleanHomeReport(const QString &home, const QString &trayRect, const QString &editorRect)
{
    return {
        QStringLiteral("statusItem.visible=true button=true window=") + trayRect,
        QStringLiteral(
            "menu=[\"[header]\", \"—\", \"Capture Area ⌥⌘4\", \"Capture Window ⌥⌘5\", \"Capture Screen ⌥⌘3\", "
            "\"—\", \"Record Area ⌥⌘6\", \"Record Screen ⌥⌘7\", \"Record Microphone \", \"—\", \"Open Image… \", "
            "\"Recent Captures… \", \"Upload Last Capture \", \"Open Save Folder \", \"—\", \"Sign In to "
            "Cairnpost… \", \"Check for Updates… \", \"Settings… ⌘,\", \"Quit Lumenframe ⌘q\"]"),
        QStringLiteral("hotkeys=[\"captureArea:⌥⌘4\", \"captureWindow:⌥⌘5\", \"captureScreen:⌥⌘3\", "
                       "\"recordArea:⌥⌘6\", \"recordScreen:⌥⌘7\"] failed=[]"),
        QStringLiteral("fonts=true screenPermission=true history=%1/.local/share/Lumenframe/History records=0")
            .arg(home),
        QStringLiteral("overlay.keyTrap registered=2 (want 2: esc, space)"),
        QStringLiteral("mainMenu=[\"About Lumenframe,Check for Updates…,Settings…,Quit Lumenframe\", \"Save,Close\", "
                       "\"Undo,Redo,Cut,Copy,Paste,Select All\"]"),
        QStringLiteral("urlSchemes=[\"lumenframe\"] (want [\"lumenframe\"]) uploader.available=true account=signedOut"),
        QStringLiteral("callbackIgnored=true settings.uploadAfterCapture=false copy=link"),
        QStringLiteral("updates.menu=true version=0.1.0 (?)"),
        QStringLiteral("saveEveryCapture=true saveFolder=%1/Pictures/Lumenframe writable=true").arg(home),
        QStringLiteral("editor.window=") + editorRect +
            QStringLiteral(" firstResponder=CanvasView appActive=true windowKey=true"),
        QStringLiteral("editor.menu ⌘Z → undo: (nil target) wired=true"),
        QStringLiteral("editor.undo: handled=true marks=0 (want 0) · redo: handled=true marks=1 (want 1)"),
        QStringLiteral("editor.saveDocument: handled=true saved=1 png 800x500 (want 800x500)"),
    };
}

} // namespace lumenframe::test
