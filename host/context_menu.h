#pragma once
#include <QWebEnginePage>
#include <vector>

class QWebEngineView;
class QPoint;

namespace velicor::host {

// The host's own right-click menu for its pages. The web view's default one
// offers Back, Forward and Reload, and a reload drops the call and the
// gateway; this one only edits text: the editing commands in a text field,
// Copy over a selection, nothing elsewhere (the page opens its own menus).
struct ContextMenuEntry {
    QWebEnginePage::WebAction action;  // QWebEnginePage::NoWebAction: a separator
    const char* text;
    bool enabled;
};

// `editFlags` are QWebEngineContextMenuRequest::EditFlags.
std::vector<ContextMenuEntry> contextMenuEntries(bool editable, bool hasSelection, int editFlags);

// Shows the menu for the view's latest right-click at `pos` (view
// coordinates); does nothing when the menu would be empty.
void showContextMenu(QWebEngineView* view, const QPoint& pos);

}  // namespace velicor::host
