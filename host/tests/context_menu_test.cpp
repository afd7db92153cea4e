#include <gtest/gtest.h>

#include <QWebEngineContextMenuRequest>
#include <string>
#include <vector>

#include "host/context_menu.h"

using velicor::host::contextMenuEntries;
using P = QWebEnginePage;
using R = QWebEngineContextMenuRequest;

namespace {

std::vector<std::string> texts(const std::vector<velicor::host::ContextMenuEntry>& entries, bool enabledOnly = false) {
    std::vector<std::string> out;
    for (const auto& e : entries)
        if (!enabledOnly || e.enabled) out.push_back(e.action == P::NoWebAction ? "-" : e.text);
    return out;
}

struct Case {
    const char* name;
    bool editable;
    bool selection;
    int flags;
    std::vector<std::string> enabled;
};

class ContextMenu : public ::testing::TestWithParam<Case> {};

TEST_P(ContextMenu, OffersOnlyTextEditing) {
    const auto entries = contextMenuEntries(GetParam().editable, GetParam().selection, GetParam().flags);
    EXPECT_EQ(texts(entries, true), GetParam().enabled);
    for (const auto& e : entries) {
        // Nothing that leaves, reloads or inspects the page.
        for (P::WebAction banned : {P::Back, P::Forward, P::Reload, P::ReloadAndBypassCache, P::Stop, P::OpenLinkInThisWindow,
                                    P::OpenLinkInNewWindow, P::OpenLinkInNewTab, P::ViewSource, P::SavePage,
                                    P::InspectElement, P::DownloadLinkToDisk})
            EXPECT_NE(e.action, banned) << e.text;
    }
}

const int kAll = R::CanUndo | R::CanRedo | R::CanCut | R::CanCopy | R::CanPaste | R::CanSelectAll;

INSTANTIATE_TEST_SUITE_P(
    Places, ContextMenu,
    ::testing::Values(
        Case{"EmptyFieldCanPasteAndSelectAll", true, false, R::CanPaste | R::CanSelectAll, {"Colar", "Selecionar tudo"}},
        Case{"FieldWithSelection", true, true, kAll,
             {"Desfazer", "Refazer", "Recortar", "Copiar", "Colar", "Selecionar tudo"}},
        Case{"SelectedTextOutsideFields", false, true, R::CanCopy, {"Copiar"}},
        Case{"BlankPage", false, false, R::CanSelectAll, {}}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(ContextMenuLayout, FieldMenuKeepsItsOrderWithDisabledEntriesShown) {
    EXPECT_EQ(texts(contextMenuEntries(true, false, 0)),
              (std::vector<std::string>{"Desfazer", "Refazer", "-", "Recortar", "Copiar", "Colar", "-", "Selecionar tudo"}));
}

}  // namespace
