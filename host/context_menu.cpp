#include "host/context_menu.h"

#include <QMenu>
#include <QWebEngineContextMenuRequest>
#include <QWebEngineView>

namespace velicor::host {

std::vector<ContextMenuEntry> contextMenuEntries(bool editable, bool hasSelection, int editFlags) {
    using P = QWebEnginePage;
    using R = QWebEngineContextMenuRequest;
    const auto can = [editFlags](R::EditFlag f) { return (editFlags & f) != 0; };
    if (editable) {
        return {
            {P::Undo, "Desfazer", can(R::CanUndo)},
            {P::Redo, "Refazer", can(R::CanRedo)},
            {P::NoWebAction, "", false},
            {P::Cut, "Recortar", can(R::CanCut)},
            {P::Copy, "Copiar", can(R::CanCopy)},
            {P::Paste, "Colar", can(R::CanPaste)},
            {P::NoWebAction, "", false},
            {P::SelectAll, "Selecionar tudo", can(R::CanSelectAll)},
        };
    }
    if (hasSelection) return {{P::Copy, "Copiar", true}};
    return {};
}

void showContextMenu(QWebEngineView* view, const QPoint& pos) {
    const QWebEngineContextMenuRequest* request = view->lastContextMenuRequest();
    if (!request) return;
    const auto entries = contextMenuEntries(request->isContentEditable(), !request->selectedText().isEmpty(),
                                            static_cast<int>(request->editFlags()));
    if (entries.empty()) return;
    auto* menu = new QMenu(view);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // The page's dark theme, so the menu does not flash the system's light one.
    menu->setStyleSheet(QStringLiteral(
        "QMenu { background: #111113; color: #ededea; border: 1px solid #202022; padding: 4px; }"
        "QMenu::item { padding: 6px 18px; border-radius: 4px; }"
        "QMenu::item:selected { background: #181819; color: #ededea; }"
        "QMenu::item:disabled { color: #5d5d64; }"
        "QMenu::separator { height: 1px; background: #202022; margin: 4px 6px; }"));
    QWebEnginePage* page = view->page();
    for (const ContextMenuEntry& e : entries) {
        if (e.action == QWebEnginePage::NoWebAction) {
            menu->addSeparator();
            continue;
        }
        QAction* a = menu->addAction(QString::fromUtf8(e.text));
        a->setEnabled(e.enabled);
        const QWebEnginePage::WebAction action = e.action;
        QObject::connect(a, &QAction::triggered, page, [page, action] { page->triggerAction(action); });
    }
    menu->popup(view->mapToGlobal(pos));
}

}  // namespace velicor::host
